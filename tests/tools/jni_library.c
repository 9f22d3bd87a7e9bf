/* An application's own JNI library, loaded by Java with System.load by its
   full path. It imports from vx_helper.dll, which lies in the same folder,
   and reports where a library named only by its file name comes from when
   asked to load one (as the runtime's awt.dll loads WINSPOOL.DRV). */
#include <jni.h>
#include <windows.h>

__declspec(dllimport) int vx_helper_answer(void);

JNIEXPORT jint JNICALL Java_vxtest_Native_answer(JNIEnv* env, jclass cls) {
    (void)env;
    (void)cls;
    return vx_helper_answer();
}

/* The full path of the module LoadLibrary finds for a bare file name, or
   "not loaded". */
JNIEXPORT jstring JNICALL Java_vxtest_Native_whereIs(JNIEnv* env, jclass cls, jstring name) {
    (void)cls;
    const char* text = (*env)->GetStringUTFChars(env, name, NULL);
    HMODULE module = LoadLibraryA(text);
    (*env)->ReleaseStringUTFChars(env, name, text);
    char path[MAX_PATH] = "not loaded";
    if (module != NULL) GetModuleFileNameA(module, path, sizeof path);
    return (*env)->NewStringUTF(env, path);
}
