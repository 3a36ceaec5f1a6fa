# ape takes the --binary-root output as rooted (is.rooted TRUE) and the
# three-member top level of the plain --newick output as unrooted, on
# every bundled example, rooted by the midpoint and on leaf 1; and the
# default output of Newick and Nexus input as rooted, --no-binary-root's
# as unrooted.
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
# Newick and Nexus input: the default output is rooted (a root of two
# children), --no-binary-root's Newick top of three is not: the strict output of
# each topology file read back, the bundled Newick files and the Nexus
# file, by the midpoint, on a leaf and by least variance.
check <- function(what, tree, want) {
	runs <<- runs + 1
	if (ape::is.rooted(tree) != want) {
		failures <<- failures + 1
		cat("FAIL", what, ": is.rooted", ape::is.rooted(tree), "\n")
	}
}
nwk <- character(0)
for (file in list.files(examples, pattern = "\\.txt$", full.names = TRUE)) {
	text <- suppressWarnings(system2(prog, c(file, "--newick", "-o", "1"), stdout = TRUE, stderr = FALSE))
	nwk <- c(nwk, text[length(text)])
}
for (file in list.files(examples, pattern = "\\.nwk$", full.names = TRUE))
	nwk <- c(nwk, paste(readLines(file), collapse = "\n"))
rootings <- list(character(0), c("-o", "2"), c("--root", "minvar"))
for (text in nwk) {
	for (rooting in rootings) {
		for (binary in c(TRUE, FALSE)) {
			a <- c("-", rooting, if (!binary) "--no-binary-root")
			out <- suppressWarnings(system2(prog, a, input = text, stdout = TRUE, stderr = FALSE))
			# minvar refuses the negative lengths of some examples
			if (length(out) == 0 && length(rooting) == 2 && rooting[2] == "minvar")
				next
			for (line in out)
				check(paste(c(a, "on", line), collapse = " "), ape::read.tree(text = line), binary)
		}
	}
}
# (read.nexus takes a tree marked [&R] as rooted whatever its top: the
# Nexus output's default form is the one checked)
for (rooting in rootings) {
	a <- c(file.path(examples, "primates.nex"), rooting)
	out <- tempfile(fileext = ".nex")
	suppressWarnings(system2(prog, c(a, "-u", out), stdout = FALSE, stderr = FALSE))
	for (tree in ape::read.nexus(out))
		check(paste(a, collapse = " "), tree, TRUE)
	unlink(out)
}
cat(runs, "runs,", failures, "failures\n")
quit(status = if (failures > 0) 1 else 0)
