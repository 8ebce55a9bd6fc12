// Calling convention and symbol visibility of the flat library interfaces.
#pragma once

// The record and callback functions were stdcall on the original 32-bit platform; on
// 64-bit Linux there is one calling convention, so the macro is empty. It stays in the
// declarations so that a 32-bit Windows build can define it again.
#if defined(_WIN32) && !defined(_WIN64)
#define CV_STDCALL __stdcall
#else
#define CV_STDCALL
#endif

// Marks a function or class as part of a shared library's interface. Everything else is
// hidden (the build uses -fvisibility=hidden).
#if defined(_WIN32)
#define CV_EXPORT __declspec(dllexport)
#else
#define CV_EXPORT __attribute__((visibility("default")))
#endif
