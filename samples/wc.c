/* wc.c -- count lines, words and bytes of standard input. */
#include <stdio.h>

int main(void)
{
	long lines = 0, words = 0, bytes = 0;
	int c, in_word = 0;

	while ((c = getchar()) != EOF) {
		bytes++;
		if (c == '\n')
			lines++;
		if (c == ' ' || c == '\t' || c == '\n') {
			in_word = 0;
		} else if (!in_word) {
			in_word = 1;
			words++;
		}
	}
	printf("%7ld %7ld %7ld\n", lines, words, bytes);
	return 0;
}
