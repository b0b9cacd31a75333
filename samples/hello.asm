;	hello.asm -- print a greeting through DOS function 09h
;
	TITLE	HELLO
	PAGE	60,132

CODE	SEGMENT
	ASSUME	CS:CODE, DS:CODE
	ORG	100H

START:	MOV	DX, OFFSET MESSAGE	; string to print
	MOV	AH, 09H			; DOS: print string
	INT	21H
	MOV	AX, 4C00H		; DOS: end with status 0
	INT	21H

MESSAGE	DB	'Hello from FORMPRNT', 0DH, 0AH, '$'
	PAGE
;	the second part of the listing starts in a new column

COUNT	DW	0
BUFFER	DB	128 DUP (?)

CODE	ENDS
	END	START
