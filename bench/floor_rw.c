/* The floor of the Newick benchmark: start a process, read the whole file
 * into memory, write it back to standard output.  Files after the first
 * are read into memory as well, not written: the other inputs of a run
 * (a dates file). */
#include <stdio.h>
#include <stdlib.h>

/* The file at path, whole, in a new block; NULL on an error. */
static char *slurp(const char *path, size_t *len)
{
	FILE *f = fopen(path, "rb");
	char *buf = NULL;
	size_t cap = 0, got;

	*len = 0;
	if (!f)
		return NULL;
	do {
		if (*len == cap) {
			char *more = realloc(buf, cap = cap ? 2 * cap : 1 << 20);
			if (!more) {
				free(buf);
				fclose(f);
				return NULL;
			}
			buf = more;
		}
		got = fread(buf + *len, 1, cap - *len, f);
		*len += got;
	} while (got > 0);
	if (ferror(f) || fclose(f) != 0) {
		free(buf);
		return NULL;
	}
	return buf;
}

int main(int argc, char **argv)
{
	char *buf, *other;
	size_t len, olen;
	int i;

	if (argc < 2 || !(buf = slurp(argv[1], &len)))
		return 1;
	/* kept to the end, as a run keeps its inputs */
	for (i = 2; i < argc; i++)
		if (!(other = slurp(argv[i], &olen)))
			return 1;
	if (fwrite(buf, 1, len, stdout) != len || fclose(stdout) != 0)
		return 1;
	free(buf);
	return 0;
}
