# R reads the --residuals table as it is meant: read.delim gives numbers
# for date, distance, fitted and residual (NA where a leaf has no date),
# logicals for filtered (the leaf far off the clock), an integer tree
# column with several trees, and each leaf's name as in the dates table
# (blanks, a comma, an apostrophe); the fitted leaves' residuals sum to
# zero, and each is its distance less its fitted one.
#
# Usage: Rscript residuals_test.R PROGRAM
args <- commandArgs(trailingOnly = TRUE)
prog <- normalizePath(args[1])
dir <- tempfile("residuals")
dir.create(dir)
old <- setwd(dir)
failures <- 0
fail <- function(...) {
	cat(..., "\n")
	failures <<- failures + 1
}

tree <- "((A:%s,'B, the second':2.05):0.5,(C:3.2,D:1.4):0.7,(E:4.1,F:2.6):1.3,('O''Neil':1,H:0.1):0.3,(G:2,I:2.5):0.4,(J:2.8,K:1.9):0.2);"
writeLines(c(sprintf(tree, "1.1"), sprintf(tree, "1.2")), "t.nwk")
writeLines(c("name,date", "A,2001", "\"B, the second\",2002.25", "C,2003.5", "D,2001.75", "E,2004",
	     "F,2003", "O'Neil,2001-06", "H,2003", "I,2002.5", "J,2003.2", "K,2002", "X,1999"), "d.csv")
status <- system2(prog, c("t.nwk", "--root", "rtt", "--dates", "d.csv", "--clock-filter", "3",
			  "--residuals", "r.tsv"), stdout = FALSE, stderr = FALSE)
if (status != 0) fail("status", status)
r <- read.delim("r.tsv")
if (!identical(names(r), c("tree", "name", "date", "distance", "fitted", "residual", "filtered")))
	fail("columns:", names(r))
if (!is.integer(r$tree) || !identical(unique(r$tree), 1:2)) fail("tree column:", r$tree)
for (col in c("date", "distance", "fitted", "residual"))
	if (!is.numeric(r[[col]])) fail(col, "is", class(r[[col]]))
if (!is.logical(r$filtered)) fail("filtered is", class(r$filtered))
want <- c("A", "B, the second", "C", "D", "E", "F", "O'Neil", "H", "G", "I", "J", "K")
if (!identical(r$name, c(want, want))) fail("names:", r$name)
if (!identical(r$name[r$filtered], c("H", "H"))) fail("left out:", r$name[r$filtered])
if (!identical(which(is.na(r$date)), c(9L, 21L)) || !all(is.na(r$residual[is.na(r$date)])))
	fail("G's date and residual are not NA")
for (k in 1:2) {
	one <- r[r$tree == k, ]
	fitted <- one[!one$filtered & !is.na(one$date), ]
	if (abs(sum(fitted$residual)) > 1e-9) fail("tree", k, "residuals sum to", sum(fitted$residual))
	if (max(abs(one$distance - one$fitted - one$residual), na.rm = TRUE) > 1e-12)
		fail("tree", k, "a residual is not its distance less its fitted one")
}
setwd(old)
unlink(dir, recursive = TRUE)
if (failures > 0) quit(status = 1)
cat("ok\n")
