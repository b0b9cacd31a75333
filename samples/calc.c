/*
 * calc.c -- a small desk calculator: reads expressions, one per line,
 * and prints their values.  Operators + - * / and parentheses.
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

static const char *cursor;	/* next character of the expression */

/* Declared ahead because primary() calls it for a parenthesis, while it reaches primary() itself
   through term(). */
static long expression(void);

/**/
static void skip_blanks(void)
{
	while (*cursor == ' ' || *cursor == '\t')
		cursor++;
}

static long primary(void)
{
	long value;

	skip_blanks();
	if (*cursor == '(') {
		cursor++;
		value = expression();
		skip_blanks();
		if (*cursor == ')')
			cursor++;
		return value;
	}
	if (*cursor == '-') {
		cursor++;
		/* The minus takes just the next primary, so -2+3 is (-2)+3 = 1 and --5 gives 5. */
		return -primary();
	}
	/* Without a digit here the value is 0 and cursor stays put, so an empty line prints 0. */
	value = 0;
	while (isdigit((unsigned char)*cursor))
		value = value * 10 + (*cursor++ - '0');
	return value;
}

/* Folds from left to right, so 8/4/2 goes 8, 2, 1. */
static long term(void)
{
	long value = primary();

	for (;;) {
		skip_blanks();
		if (*cursor == '*') {
			cursor++;
			value *= primary();
		} else if (*cursor == '/') {
			long divisor;

			cursor++;
			divisor = primary();
			/* A zero divisor gives 0, since C leaves integer division by zero undefined. */
			value = divisor != 0 ? value / divisor : 0;
		} else {
			return value;
		}
	}
}

static long expression(void)
{
	long value = term();

	for (;;) {
		skip_blanks();
		if (*cursor == '+') {
			cursor++;
			value += term();
		} else if (*cursor == '-') {
			cursor++;
			value -= term();
		} else {
			return value;
		}
	}
}
/**/

int main(void)
{
	char line[256];

	while (fgets(line, sizeof line, stdin) != NULL) {
		cursor = line;
		printf("%ld\n", expression());
	}
	return EXIT_SUCCESS;
}
