// The factor lines of a class and the result line of a bit level, printed on
// the console and appended to the results file. Every line names the
// program with its base, the version and the factor-test kernel that ran.
#pragma once

#include "common/run_state.h"
#include "report/k_range_text.h"
#include "report/results_file.h"

// index 0..9: factor_record index of the class, decimal its decimal text:
// "<name> has a factor: <decimal>" on the console and the factor line with
// its [TF:...] tag in the results file (name "GF(m,BASE)" for generalized
// Fermat, the assignment name for double Mersenne). index 10 or more: the
// class found index factors, and the ones beyond ten are counted in an
// "additional factors not shown" line; decimal is not read.
void report_factor(run_state* rs, int index, const char* decimal);

// The result line of a finished bit level with its factor total.
void report_run_result(run_state* rs, int factors);
