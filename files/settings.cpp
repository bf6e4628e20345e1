#include "files/settings.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/k_bounds.h"
#include "common/run_state.h"

namespace {

constexpr const char* SETTINGS_FILE = "zorv.ini";

// Read buffers: integer keys are looked at in pieces of 99 characters, string
// keys in pieces of 249; a longer physical line is read as several pieces and
// each piece counts as a line of its own.
constexpr int INT_PIECE_BUFFER = 100;
constexpr int STRING_PIECE_BUFFER = 250;

constexpr unsigned SHORT_TEXT_LEN = 50;  // WorkFile, V5UserID, ComputerID: 49 characters
constexpr unsigned LONG_TEXT_LEN = 250;  // GPUProgressHeader, ProgressFormat: 249 characters

constexpr char DEFAULT_WORK_FILE[] = "worktodo.txt";
constexpr char DEFAULT_PROGRESS_HEADER[] = "    class |  raw cand. |    time |    ETA |  raw rate | SievePrimes";
constexpr char DEFAULT_PROGRESS_FORMAT_TEMPLATE[] = "%%C/%4d |    %%n | %%ts | %%e | %%rM/s |     %%s";
static_assert(sizeof DEFAULT_PROGRESS_HEADER - 1 == 67, "the default header is 67 characters");

constexpr int SIEVE_PRIMES_MAX = 1075000;
constexpr int SIEVE_PRIMES_DEFAULT = 82486;
constexpr int SIEVE_SIZE_MAX = 128;  // M bits
constexpr int SIEVE_SIZE_MIN = 4;
constexpr int PROCESS_SIZE_MAX = 64;  // K bits
constexpr int PROCESS_SIZE_MIN = 8;
constexpr int CHECKPOINT_DELAY_MAX = 900;  // seconds
constexpr int CHECKPOINT_DELAY_DEFAULT = 30;

// The piece begins with the key in its exact case, immediately followed by '='.
// Returns the text after '=', or null.
const char* value_of(const char* piece, const char* key) {
  const size_t len = std::strlen(key);
  if (std::strncmp(piece, key, len) != 0 || piece[len] != '=') return nullptr;
  return piece + len + 1;
}

// A decimal integer the way "%d" scans it: leading white space, an optional
// sign, digits; whatever follows is ignored. A number beyond the range of int
// is clamped to INT_MIN or INT_MAX, so that the range checks of the key see
// it as too small or too large. Returns 1 when a number was converted.
int scan_int(const char* text, int* out) {
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text) return 0;
  if (v > INT_MAX)
    *out = INT_MAX;
  else if (v < INT_MIN)
    *out = INT_MIN;
  else
    *out = static_cast<int>(v);
  return 1;
}

// Opens the settings file for one integer key and looks the key up.
// Returns 0 with the value, or 1 when the file can't be opened or holds no
// converting line of the key.
int lookup_int(const char* key, int* value) {
  FILE* f = std::fopen(SETTINGS_FILE, "r");
  if (f == nullptr) return 1;
  return read_int_setting(key, value, f);
}

void read_sieve_primes(run_state* s) {
  int i;
  if (lookup_int("GPUSievePrimes", &i) == 0) {
    if (i > SIEVE_PRIMES_MAX) {
      std::printf("WARNING: Read GPUSievePrimes=%d from zorv.ini, using max value (%d)\n", i, SIEVE_PRIMES_MAX);
      i = SIEVE_PRIMES_MAX;
    } else if (i < 0) {
      std::printf("WARNING: Read GPUSievePrimes=%d from zorv.ini, using min value (%d)\n", i, 0);
      i = 0;
    }
    s->sieve_primes_auto = 0;
  } else {
    std::printf("WARNING: Cannot read GPUSievePrimes from zorv.ini, using default value (%d)\n",
                SIEVE_PRIMES_DEFAULT);
    i = SIEVE_PRIMES_DEFAULT;
    s->sieve_primes_auto = 1;
  }
  if (s->verbosity >= 1) {
    if (s->sieve_primes_auto)
      std::printf("  GPUSievePrimes            depends on worktodo entry\n");
    else
      std::printf("  GPUSievePrimes            %d\n", i);
  }
  s->sieve_primes = i;
}

void read_sieve_size(run_state* s) {
  int i;
  if (lookup_int("GPUSieveSize", &i) == 0) {
    if (i > SIEVE_SIZE_MAX) {
      std::printf("WARNING: Read GPUSieveSize=%d from zorv.ini, using max value (%d)\n", i, SIEVE_SIZE_MAX);
      i = SIEVE_SIZE_MAX;
    } else if (i < SIEVE_SIZE_MIN) {
      std::printf("WARNING: Read GPUSieveSize=%d from zorv.ini, using min value (%d)\n", i, SIEVE_SIZE_MIN);
      i = SIEVE_SIZE_MIN;
    }
  } else {
    std::printf("WARNING: Cannot read GPUSieveSize from zorv.ini, using default value (%d)\n", SIEVE_SIZE_MAX);
    i = SIEVE_SIZE_MAX;
  }
  if (s->verbosity >= 1) std::printf("  GPUSieveSize              %dM bits\n", i);
  s->sieve_size = i << 20;
}

// Needs sieve_size already stored: a factor-test block must evenly divide a
// sieve chunk.
void read_sieve_process_size(run_state* s) {
  int i;
  if (lookup_int("GPUSieveProcessSize", &i) == 0) {
    if (i > PROCESS_SIZE_MAX) {
      std::printf("WARNING: Read GPUSieveProcessSize=%d from zorv.ini, using max value (%d)\n", i,
                  PROCESS_SIZE_MAX);
      i = PROCESS_SIZE_MAX;
    } else if (i < PROCESS_SIZE_MIN) {
      std::printf("WARNING: Read GPUSieveProcessSize=%d from zorv.ini, using min value (%d)\n", i,
                  PROCESS_SIZE_MIN);
      i = PROCESS_SIZE_MIN;
    } else if (i % 8 != 0) {
      std::printf("WARNING: Read GPUSieveProcessSize=%d from zorv.ini.  It must be a multiple of 8, using %d instead\n",
                  i, i & ~7);
      i &= ~7;
    }
    if (s->sieve_size % i != 0) {
      std::printf("WARNING: GPUSieveProcessSize (%d) must evenly divide GPUSieveSize.  Using %d instead\n", i,
                  PROCESS_SIZE_MIN);
      i = PROCESS_SIZE_MIN;
    }
  } else {
    std::printf("WARNING: Cannot read GPUSieveProcessSize from zorv.ini, using default value (%d)\n",
                PROCESS_SIZE_MIN);
    i = PROCESS_SIZE_MIN;
  }
  if (s->verbosity >= 1) std::printf("  GPUSieveProcessSize       %dK bits\n", i);
  s->sieve_process_size = i << 10;
}

void read_work_file(run_state* s) {
  if (read_string_setting(SETTINGS_FILE, "WorkFile", s->work_file, SHORT_TEXT_LEN) != 0) {
    std::strcpy(s->work_file, DEFAULT_WORK_FILE);
    std::printf("WARNING: can't read WorkFile from zorv.ini, using default (%s)\n", s->work_file);
  }
  if (s->verbosity >= 1) std::printf("  WorkFile                  %s\n", s->work_file);
}

// The keys whose only values are 0 and 1. Any other value and a missing key
// both take the default, each with its own warning.
struct flag_key {
  const char* key;
  int fallback;
  const char* must_be_warning;
  const char* cannot_read_warning;
  const char* listing[2];  // the listing line for 0 and for 1
};

constexpr flag_key CHECKPOINTS_KEY = {
    "Checkpoints", 1, "WARNING: Checkpoints must be 0 or 1, enabled by default\n",
    "WARNING: Cannot read Checkpoints from zorv.ini, enabled by default\n",
    {"  Checkpoints               disabled\n", "  Checkpoints               enabled\n"}};
constexpr flag_key PRINT_MODE_KEY = {
    "PrintMode", 0, "WARNING: PrintMode must be 0 or 1, set to 0 by default\n",
    "WARNING: Cannot read PrintMode from zorv.ini, set to 0 by default\n",
    {"  PrintMode                 full\n", "  PrintMode                 compact\n"}};
constexpr flag_key TIME_STAMP_IN_RESULTS_KEY = {
    "TimeStampInResults", 0, "WARNING: TimeStampInResults must be 0 or 1, set to 0 by default\n",
    "WARNING: Cannot read TimeStampInResults from zorv.ini, set to 0 by default\n",
    {"  TimeStampInResults        no\n", "  TimeStampInResults        yes\n"}};

int read_flag(const run_state* s, const flag_key& k) {
  int i;
  if (lookup_int(k.key, &i) == 0) {
    if (i != 0 && i != 1) {
      std::printf("%s", k.must_be_warning);
      i = k.fallback;
    }
  } else {
    std::printf("%s", k.cannot_read_warning);
    i = k.fallback;
  }
  if (s->verbosity >= 1) std::printf("%s", k.listing[i]);
  return i;
}

void read_checkpoint_delay(run_state* s) {
  int i;
  if (lookup_int("CheckpointDelay", &i) == 0) {
    if (i > CHECKPOINT_DELAY_MAX) {
      std::printf("WARNING: Maximum value for CheckpointDelay is 900s\n");
      i = CHECKPOINT_DELAY_MAX;
    } else if (i < 0) {
      std::printf("WARNING: Minimum value for CheckpointDelay is 0s\n");
      i = 0;
    }
  } else {
    std::printf("WARNING: Cannot read CheckpointDelay from zorv.ini, set to 30s by default\n");
    i = CHECKPOINT_DELAY_DEFAULT;
  }
  if (s->verbosity >= 1) std::printf("  CheckpointDelay           %ds\n", i);
  s->checkpoint_delay = i;
}

void read_stop_after_factor(run_state* s) {
  int i;
  if (lookup_int("StopAfterFactor", &i) == 0) {
    if (i < 0 || i > 2) {
      std::printf("WARNING: StopAfterFactor must be 0, 1 or 2, set to 1 by default\n");
      i = 1;
    }
  } else {
    std::printf("WARNING: Cannot read StopAfterFactor from zorv.ini, set to 1 by default\n");
    i = 1;
  }
  if (s->verbosity >= 1) {
    if (i == 0)
      std::printf("  StopAfterFactor           disabled\n");
    else if (i == 1)
      std::printf("  StopAfterFactor           bitlevel\n");
    else
      std::printf("  StopAfterFactor           class\n");
  }
  s->stop_after_factor = i;
}


// V5UserID and ComputerID: empty when absent, without a warning. `label` is
// the start of the listing line (the key in its column).
void read_identity(run_state* s, const char* key, char* field, const char* label) {
  if (read_string_setting(SETTINGS_FILE, key, field, SHORT_TEXT_LEN) != 0) {
    field[0] = '\0';
    if (s->verbosity >= 1) std::printf("%s(none)\n", label);
  } else if (s->verbosity >= 1) {
    std::printf("%s%s\n", label, field);
  }
}

void read_progress_header(run_state* s) {
  std::memset(s->progress_header, 0, sizeof s->progress_header);
  if (read_string_setting(SETTINGS_FILE, "GPUProgressHeader", s->progress_header, LONG_TEXT_LEN) != 0) {
    std::strcpy(s->progress_header, DEFAULT_PROGRESS_HEADER);
    std::printf("WARNING, no GPUProgressHeader specified in zorv.ini, using default\n");
  }
  if (s->verbosity >= 2) std::printf("  GPUProgressHeader         \"%s\"\n", s->progress_header);
}

void read_progress_format(run_state* s) {
  std::memset(s->progress_format, 0, sizeof s->progress_format);
  if (read_string_setting(SETTINGS_FILE, "ProgressFormat", s->progress_format, LONG_TEXT_LEN) != 0) {
    std::snprintf(s->progress_format, sizeof s->progress_format, DEFAULT_PROGRESS_FORMAT_TEMPLATE, NUM_CLASSES);
    std::printf("WARNING, no ProgressFormat specified in zorv.ini, using default\n");
  }
  if (s->verbosity >= 2) std::printf("  ProgressFormat            \"%s\"\n", s->progress_format);
}


}  // namespace

int read_int_setting(const char* key, int* out, FILE* file) {
  char piece[INT_PIECE_BUFFER];
  int found = 1;
  while (std::fgets(piece, sizeof piece, file) != nullptr) {
    const char* value = value_of(piece, key);
    int v;
    if (value != nullptr && scan_int(value, &v)) {
      *out = v;
      found = 0;
      break;
    }
  }
  std::fclose(file);
  return found;
}

int read_string_setting(const char* file_name, const char* key, char* out, unsigned max_len) {
  FILE* f = std::fopen(file_name, "r");
  if (f == nullptr) return 1;
  char piece[STRING_PIECE_BUFFER];
  int found = 1;
  while (std::fgets(piece, sizeof piece, f) != nullptr) {
    const char* value = value_of(piece, key);
    if (value == nullptr) continue;
    size_t len = std::strlen(value);
    if (len > 0 && value[len - 1] == '\n') {
      --len;
      if (len > 0 && value[len - 1] == '\r') --len;  // a Windows line end, as text mode reads it there
    }
    const size_t keep = max_len > 0 ? max_len - 1 : 0;
    if (len > keep) len = keep;
    if (len == 0) continue;  // an empty value never counts
    std::memcpy(out, value, len);
    out[len] = '\0';
    found = 0;
    break;
  }
  std::fclose(f);
  return found;
}

int read_settings(run_state* s) {
  if (s->verbosity >= 1) {
    std::printf("\nRuntime options\n");
    std::printf("  GPU Sieving               enabled\n");
  }
  read_sieve_primes(s);
  read_sieve_size(s);
  read_sieve_process_size(s);
  read_work_file(s);
  s->checkpoints = read_flag(s, CHECKPOINTS_KEY);
  read_checkpoint_delay(s);
  read_stop_after_factor(s);
  s->print_mode = read_flag(s, PRINT_MODE_KEY);
  read_identity(s, "V5UserID", s->v5_user_id, "  V5UserID                  ");
  read_identity(s, "ComputerID", s->computer_id, "  ComputerID                ");
  read_progress_header(s);
  read_progress_format(s);
  s->time_stamp_in_results = read_flag(s, TIME_STAMP_IN_RESULTS_KEY);
  return 0;
}
