/* Machine-dependent JNI types and linkage for Windows targets (x86 and x64).
 * jni.h includes this file; the Linux one that ships beside jni.h must not be
 * used for Windows, where jint is a 32-bit long and calls are __stdcall. */
#ifndef VELTRIX_JNI_MD_H
#define VELTRIX_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;       /* 32 bits on both Windows ABIs */
typedef long long jlong; /* __int64 */
typedef signed char jbyte;

#endif
