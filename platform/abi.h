// Calling conventions and symbol visibility at the library boundary.
//
// RC_CALL is the convention of every interface method: __stdcall on 32-bit Windows, as COM uses,
// and the platform default everywhere else. RC_EXPORT marks the plain C functions that the library
// exports; everything else stays hidden.
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define RC_CALL __stdcall
#else
#define RC_CALL
#endif

#if defined(_WIN32)
#define RC_EXPORT extern "C" __declspec(dllexport)
#define RC_CDECL __cdecl
#else
#define RC_EXPORT extern "C" __attribute__((visibility("default")))
#define RC_CDECL
#endif
