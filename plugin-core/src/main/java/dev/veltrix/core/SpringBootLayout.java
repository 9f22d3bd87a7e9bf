package dev.veltrix.core;

import java.io.File;
import java.io.IOException;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import java.util.jar.Attributes;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.jar.Manifest;

/**
 * What a Spring Boot project's jar means for packing. spring-boot-maven-plugin's repackage turns the project's
 * jar into a "fat" jar (its classes under BOOT-INF/classes, every dependency under BOOT-INF/lib, Boot's own
 * launcher as Main-Class) and keeps the plain jar beside it as {@code <jar>.original}. Packing the fat jar and
 * the dependencies would store every dependency twice, and Boot's nested-jar class loader keeps class-data
 * sharing from serving its classes; so the plain jar and the dependencies are packed, with Start-Class (the
 * application's own class) as MainClass, which Boot supports as a plain class-path start.
 */
public final class SpringBootLayout {
    public static final String PLUGIN_KEY = "org.springframework.boot:spring-boot-maven-plugin";

    /** The jar's Main-Class (null when none). */
    public final String mainClass;
    /** Start-Class of a repackaged jar (null when the jar is not one). */
    public final String startClass;
    /** The file names under BOOT-INF/lib of a repackaged jar, in the jar's order (empty when not one). */
    public final List<String> libraries;

    private SpringBootLayout(String mainClass, String startClass, List<String> libraries) {
        this.mainClass = mainClass;
        this.startClass = startClass;
        this.libraries = libraries;
    }

    /** True for a jar that spring-boot-maven-plugin has repackaged. */
    public boolean repackaged() {
        return startClass != null;
    }

    /**
     * Reads the jar's manifest and, for a repackaged jar, its library names.
     *
     * @throws IOException when the file is not a readable jar
     */
    public static SpringBootLayout read(File jar) throws IOException {
        try (JarFile file = new JarFile(jar)) {
            Manifest manifest = file.getManifest();
            Attributes main = manifest == null ? new Attributes() : manifest.getMainAttributes();
            String mainClass = blankToNull(main.getValue("Main-Class"));
            String startClass = blankToNull(main.getValue("Start-Class"));
            String lib = main.getValue("Spring-Boot-Lib");
            if (startClass == null || lib == null) return new SpringBootLayout(mainClass, null, List.of());
            String prefix = lib.endsWith("/") ? lib : lib + "/";
            List<String> libraries = new ArrayList<>();
            for (Enumeration<JarEntry> entries = file.entries(); entries.hasMoreElements();) {
                String name = entries.nextElement().getName();
                if (name.startsWith(prefix) && name.length() > prefix.length()
                        && name.indexOf('/', prefix.length()) < 0) {
                    libraries.add(name.substring(prefix.length()));
                }
            }
            return new SpringBootLayout(mainClass, startClass, libraries);
        }
    }

    /** The plain jar repackage kept beside a repackaged one; null when it is not there. */
    public static File originalOf(File jar) {
        File original = new File(jar.getPath() + ".original");
        return original.isFile() ? original : null;
    }

    /**
     * Whether a dependency belongs in the exe when packing a repackaged jar's parts: only what Boot itself put
     * under BOOT-INF/lib, so what its repackage leaves out (spring-boot-devtools, docker-compose support, any
     * configured exclusion) stays out here too.
     */
    public boolean carries(String fileName) {
        return libraries.contains(fileName);
    }

    /**
     * Dependencies spring-boot-maven-plugin's repackage leaves out by default, left out here too when packing
     * before it has run: devtools (which would restart the application on a plain class path) and the Docker
     * Compose support (for development).
     */
    public static boolean leftOutByRepackage(String groupId, String artifactId) {
        return "org.springframework.boot".equals(groupId)
                && ("spring-boot-devtools".equals(artifactId) || "spring-boot-docker-compose".equals(artifactId));
    }

    /**
     * The libraries a repackaged jar holds that no project dependency gives, except Boot's own jar-mode tools
     * (which only serve {@code java -Djarmode=...}): worth a warning, as the exe will lack them.
     */
    public List<String> unmatched(Set<String> dependencyFileNames) {
        Set<String> missing = new LinkedHashSet<>();
        for (String library : libraries) {
            if (!dependencyFileNames.contains(library) && !library.startsWith("spring-boot-jarmode-")) {
                missing.add(library);
            }
        }
        return new ArrayList<>(missing);
    }

    /**
     * The one line that fails a build whose veltrix:pack runs before spring-boot-maven-plugin's repackage and
     * finds no main class: the plain jar names none until repackage writes Start-Class.
     */
    public static String orderProblem(String jarName) {
        return "veltrix: " + jarName + " is a Spring Boot project's jar that spring-boot-maven-plugin has not"
                + " repackaged yet, so its Start-Class is unknown; declare veltrix-maven-plugin after"
                + " spring-boot-maven-plugin in <plugins> (or set <mainClass>)";
    }

    private static String blankToNull(String value) {
        return value == null || value.trim().isEmpty() ? null : value.trim();
    }
}
