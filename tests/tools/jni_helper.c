/* A plain DLL with no JNI in it: the library an application's JNI library
   depends on, shipped in the same folder (tests/tools/jni_library.c). */
__declspec(dllexport) int vx_helper_answer(void) { return 42; }
