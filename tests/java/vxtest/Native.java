package vxtest;

/** The probe's side of tests/tools/jni_library.c. */
final class Native {
    static native int answer();
    static native String whereIs(String name);
}
