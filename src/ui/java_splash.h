// Java's own splash screen, shown through the runtime's splash library
// (bin\splashscreen.dll) before the JVM exists, as java.exe shows it, so that
// java.awt.SplashScreen.getSplashScreen() hands it to the application.
#pragma once

namespace veltrix {

/// Shows the image file `file` (a path relative to the executable's folder,
/// or absolute) through the splash library of the runtime whose jvm.dll is
/// at `jvm_path`. A scaled variant ("name@2x.png") is taken where the
/// library picks one for this display. Like java.exe: a file that is missing
/// or no image gives no splash, and start-up goes on. So does a file
/// beside the executable that someone else could have put there or changed
/// (TestBesideExecutable), as for the INI file. False when the runtime has
/// no splash library, or the image is not trusted.
bool ShowJavaSplash(const char* jvm_path, const char* file);
/// Shows the image the packer stored in the executable ([Package] Splash
/// naming a PNG, GIF or JPEG) the same way. False without one, or without
/// the library.
bool ShowStoredJavaSplash(const char* jvm_path);

}  // namespace veltrix
