# ape takes the --binary-root output as rooted (is.rooted TRUE) and the
# three-member top level of the plain --newick output as unrooted, on
# every bundled example, rooted by the midpoint and on leaf 1; and the
# --binary-root output of Newick input as rooted.
#
# Usage: Rscript ape_test.R PROGRAM EXAMPLES_DIR
# Exits 77 (reported as skipped) when ape is not installed, except under
# CI, where that is a failure.
args <- commandArgs(trailingOnly = TRUE)
prog <- args[1]
examples <- args[2]
if (!suppressWarnings(requireNamespace("ape", quietly = TRUE))) {
	if (nzchar(Sys.getenv("CI"))) {
		cat("R package ape missing in CI\n")
		quit(status = 1)
	}
	cat("skipped: R package ape is not installed (install r-cran-ape)\n")
	quit(status = 77)
}

failures <- 0
runs <- 0
for (file in list.files(examples, pattern = "\\.txt$", full.names = TRUE)) {
	for (rooting in list(character(0), c("-o", "1"))) {
		for (binary in c(TRUE, FALSE)) {
			a <- c(file, "--newick", rooting, if (binary) "--binary-root")
			out <- suppressWarnings(system2(prog, a, stdout = TRUE, stderr = FALSE))
			tree <- ape::read.tree(text = out[length(out)])
			runs <- runs + 1
			top <- sum(tree$edge[, 1] == ape::Ntip(tree) + 1)
			if (ape::is.rooted(tree) != binary || top != (if (binary) 2 else 3)) {
				failures <- failures + 1
				cat("FAIL", a, ": is.rooted", ape::is.rooted(tree), "with", top,
				    "members at the top:", out[length(out)], "\n")
			}
		}
	}
}
# Newick input: the strict output read back, rooted again with a binary root.
for (file in list.files(examples, pattern = "\\.txt$", full.names = TRUE)) {
	text <- suppressWarnings(system2(prog, c(file, "--newick", "-o", "1"), stdout = TRUE, stderr = FALSE))
	for (rooting in list(character(0), c("-o", "2"))) {
		out <- suppressWarnings(system2(prog, c("--from", "newick", "--binary-root", rooting),
						input = text[length(text)], stdout = TRUE, stderr = FALSE))
		tree <- ape::read.tree(text = out[length(out)])
		runs <- runs + 1
		if (!ape::is.rooted(tree)) {
			failures <- failures + 1
			cat("FAIL --from newick", rooting, ": not rooted:", out[length(out)], "\n")
		}
	}
}
cat(runs, "runs,", failures, "failures\n")
quit(status = if (failures > 0) 1 else 0)
