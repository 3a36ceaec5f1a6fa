/* The floor of the Newick benchmark: start a process, read the whole file
 * into memory, write it back to standard output. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
	FILE *f;
	char *buf = NULL;
	size_t len = 0, cap = 0, got;

	if (argc != 2 || !(f = fopen(argv[1], "rb")))
		return 1;
	do {
		if (len == cap) {
			char *more = realloc(buf, cap = cap ? 2 * cap : 1 << 20);
			if (!more)
				return 1;
			buf = more;
		}
		got = fread(buf + len, 1, cap - len, f);
		len += got;
	} while (got > 0);
	if (ferror(f) || fclose(f) != 0)
		return 1;
	if (fwrite(buf, 1, len, stdout) != len || fclose(stdout) != 0)
		return 1;
	free(buf);
	return 0;
}
