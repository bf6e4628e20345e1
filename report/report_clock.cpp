/*
 * Holds one replaceable clock function for the whole process, null at the start.
 */
#include "report/report_clock.h"

namespace {

std::time_t (*time_source)() = nullptr;

}  // namespace

std::time_t report_time_now() { return time_source ? time_source() : std::time(nullptr); }

void set_report_time_source(std::time_t (*source)()) { time_source = source; }
