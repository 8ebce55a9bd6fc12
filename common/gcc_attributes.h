/*
 * Has GCC-compatible compilers check printf-style arguments against their format string.
 */
#pragma once

#if defined(__GNUC__)
#define CV_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define CV_PRINTF(fmt, args)
#endif
