/* Runs PROG with ARG... and then the lines of FILE as further arguments:
 * hyperfine takes a command as one string, and a string of 100,000 leaf
 * numbers is longer than the kernel lets one argument be.
 *   argv FILE PROG [ARG...] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	FILE *f;
	char *text = NULL, **args;
	size_t len = 0, cap = 0, got, n = 0, i;
	int k;

	if (argc < 3 || !(f = fopen(argv[1], "r")))
		return 127;
	do {
		if (len + 1 >= cap) {
			char *more = realloc(text, cap = cap ? 2 * cap : 1 << 16);
			if (!more)
				return 127;
			text = more;
		}
		got = fread(text + len, 1, cap - len - 1, f);
		len += got;
	} while (got > 0);
	fclose(f);
	text[len] = '\0';
	for (i = 0; i < len; i++)
		n += text[i] == '\n';
	if (!(args = malloc(((size_t)argc + n + 1) * sizeof *args)))
		return 127;
	n = 0;
	for (k = 2; k < argc; k++)
		args[n++] = argv[k];
	for (char *p = text, *e; (e = strchr(p, '\n')); p = e + 1) {
		*e = '\0';
		args[n++] = p;
	}
	args[n] = NULL;
	execv(args[0], args);
	perror(args[0]);
	return 127;
}
