/* The floor of the end-to-end benchmark: start a process, read the
 * topology file a character at a time with getc, write one line (to the
 * second argument when given, as halvorp -u writes its file). */
#include <stdio.h>

int main(int argc, char **argv)
{
	FILE *f, *out = stdout;
	long n = 0;

	if (argc < 2 || !(f = fopen(argv[1], "r")))
		return 1;
	while (getc(f) != EOF)
		n++;
	fclose(f);
	if (argc > 2 && !(out = fopen(argv[2], "w")))
		return 1;
	fprintf(out, "%ld\n", n);
	return fclose(out) != 0;
}
