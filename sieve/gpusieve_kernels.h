// Device unit gpusieve: the kernels of the GPU sieve and their identifiers
// for host launches (launch(ZORV_KERNEL(SegSieve), ...), device/launch.h). Every kernel runs in
// blocks of 256 threads without dynamic shared memory; on the CPU device the
// driver launches CalcBitToClear* and AdvanceBitToClear with one thread a
// block, whose thread 0 serves all 256 primes of the block there.
//
// Set-up kernels (grid: R + 1 blocks, R = sieve_rows; block 0 serves the
// primes 13..251, block r+1 row r of pinfo):
//   CalcModularInverses*  once per exponent: step_inverse of every sieve prime
//                         into its rowinfo pair (device_slot)
//   CalcBitToClear*       once per class: the first bit of the class's first
//                         chunk that each prime divides, into pinfo
//   AdvanceBitToClear     after a chunk: every bit_to_clear on by advance_bits
// The Fermat kernels serve candidates k*2^exponent+1, the M31..M127 kernels the
// candidates 2k(2^p-1)+1 of MM_p, and the generic pair candidates
// 2k*exponent+1 (exponent not divisible by a sieve prime; no run uses them).
//
// SegSieve (grid: one block per 65536-bit segment of the chunk; 8192 bytes of
// static shared memory) writes candidate_bits: 1 = no sieve prime found to
// divide the candidate. ClrSieve (1 block) clears bits clear_from up to
// 32*(clear_to div 32) - 1 of a partial last chunk.
#pragma once

#include "device/int96.h"
#include "device/kernel_entry.h"

// The kernels themselves, where they are visible as functions: in the unit
// under nvcc, and everywhere on the CPU device (where they are plain functions).
#if defined(__CUDACC__)
#define ZORV_GPUSIEVE_KERNEL __global__
#elif !defined(ZORV_CUDA)
#define ZORV_GPUSIEVE_KERNEL
#endif

#if defined(ZORV_GPUSIEVE_KERNEL)
ZORV_GPUSIEVE_KERNEL void CalcModularInversesFermat(int exponent, int* rowinfo);
ZORV_GPUSIEVE_KERNEL void CalcModularInversesM31(int* rowinfo);
ZORV_GPUSIEVE_KERNEL void CalcModularInversesM61(int* rowinfo);
ZORV_GPUSIEVE_KERNEL void CalcModularInversesM89(int* rowinfo);
ZORV_GPUSIEVE_KERNEL void CalcModularInversesM107(int* rowinfo);
ZORV_GPUSIEVE_KERNEL void CalcModularInversesM127(int* rowinfo);
ZORV_GPUSIEVE_KERNEL void CalcModularInverses(int exponent, int* rowinfo);

ZORV_GPUSIEVE_KERNEL void CalcBitToClearFermat(int exponent, int96 class_first_k, int* rowinfo,
                                               unsigned char* pinfo);
ZORV_GPUSIEVE_KERNEL void CalcBitToClearM31(int96 class_first_k, int* rowinfo, unsigned char* pinfo);
ZORV_GPUSIEVE_KERNEL void CalcBitToClearM61(int96 class_first_k, int* rowinfo, unsigned char* pinfo);
ZORV_GPUSIEVE_KERNEL void CalcBitToClearM89(int96 class_first_k, int* rowinfo, unsigned char* pinfo);
ZORV_GPUSIEVE_KERNEL void CalcBitToClearM107(int96 class_first_k, int* rowinfo, unsigned char* pinfo);
ZORV_GPUSIEVE_KERNEL void CalcBitToClearM127(int96 class_first_k, int* rowinfo, unsigned char* pinfo);
ZORV_GPUSIEVE_KERNEL void CalcBitToClear(int exponent, int96 class_first_k, int* rowinfo, unsigned char* pinfo);

ZORV_GPUSIEVE_KERNEL void AdvanceBitToClear(int advance_bits, int* rowinfo, unsigned char* pinfo);
ZORV_GPUSIEVE_KERNEL void ClrSieve(unsigned int* candidate_bits, int clear_from, int clear_to);
ZORV_GPUSIEVE_KERNEL void SegSieve(unsigned char* candidate_bits, unsigned char* pinfo, unsigned int row_count);
#endif

ZORV_DECLARE_KERNEL_ID(CalcModularInversesFermat, int, int*);
ZORV_DECLARE_KERNEL_ID(CalcModularInversesM31, int*);
ZORV_DECLARE_KERNEL_ID(CalcModularInversesM61, int*);
ZORV_DECLARE_KERNEL_ID(CalcModularInversesM89, int*);
ZORV_DECLARE_KERNEL_ID(CalcModularInversesM107, int*);
ZORV_DECLARE_KERNEL_ID(CalcModularInversesM127, int*);
ZORV_DECLARE_KERNEL_ID(CalcModularInverses, int, int*);
ZORV_DECLARE_KERNEL_ID(CalcBitToClearFermat, int, int96, int*, unsigned char*);
ZORV_DECLARE_KERNEL_ID(CalcBitToClearM31, int96, int*, unsigned char*);
ZORV_DECLARE_KERNEL_ID(CalcBitToClearM61, int96, int*, unsigned char*);
ZORV_DECLARE_KERNEL_ID(CalcBitToClearM89, int96, int*, unsigned char*);
ZORV_DECLARE_KERNEL_ID(CalcBitToClearM107, int96, int*, unsigned char*);
ZORV_DECLARE_KERNEL_ID(CalcBitToClearM127, int96, int*, unsigned char*);
ZORV_DECLARE_KERNEL_ID(CalcBitToClear, int, int96, int*, unsigned char*);
ZORV_DECLARE_KERNEL_ID(AdvanceBitToClear, int, int*, unsigned char*);
ZORV_DECLARE_KERNEL_ID(ClrSieve, unsigned int*, int, int);
ZORV_DECLARE_KERNEL_ID(SegSieve, unsigned char*, unsigned char*, unsigned int);
