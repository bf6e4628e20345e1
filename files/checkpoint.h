// Checkpoint files: the last finished class of a bit level and the factors
// found so far, in one line "F<exponent>.ckp" (generalized Fermat) or
// "M<exponent>.ckp" (double Mersenne) in the working directory, checked by a
// header naming the level and a CRC-32 of the text.
#pragma once

#include <cstddef>
#include <cstdint>

// Enough for "%s%u.ckp" with any exponent.
constexpr size_t CHECKPOINT_NAME_SIZE = 32;

// "F100.ckp", "M127.ckp": the file of a kind and exponent.
void checkpoint_file_name(char* name, size_t size, int is_fermat, uint32_t exponent);

// Writes the checkpoint after last_class. The new text goes to "<name>.new"
// first and replaces the old file only once it is complete on disk. On
// failure it prints "WARNING, could not write checkpoint file ..." and the
// run goes on. line_k_min_low/line_k_max_low: the low 32 bits of the work
// line's k limits (0 = none).
void save_checkpoint(int is_fermat, uint32_t exponent, int bit_min, int stage_bit_max, uint32_t line_k_min_low,
                     uint32_t line_k_max_low, int last_class, int factors_found);

// 1 = a checkpoint of exactly this level was accepted (*last_class and
// *factors_found hold it), 0 = none or not accepted. With nocheck the text and
// checksum are not compared, only the header and the ranges.
int load_checkpoint(int is_fermat, uint32_t exponent, int bit_min, int stage_bit_max, uint32_t line_k_min_low,
                    uint32_t line_k_max_low, int nocheck, int* last_class, int* factors_found);

// Deletes the file; a missing file is fine, any other failure prints
// "WARNING: can't delete the checkpoint file ...".
void remove_checkpoint(int is_fermat, uint32_t exponent);

// CRC-32, polynomial 0x04C11DB7, initial value 0, most significant bit
// first, no reflection, no final inversion.
uint32_t checkpoint_crc32(const char* text, int length);
