package dev.veltrix.core;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Set;
import java.util.jar.Attributes;
import java.util.jar.JarOutputStream;
import java.util.jar.Manifest;
import java.util.zip.ZipEntry;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

public class SpringBootLayoutTest {
    @TempDir
    Path folder;

    /** A jar with the given main attributes (name, value pairs) and empty entries. */
    private File jar(String name, String[] attributes, String... entries) throws IOException {
        Manifest manifest = new Manifest();
        manifest.getMainAttributes().put(Attributes.Name.MANIFEST_VERSION, "1.0");
        for (int i = 0; i < attributes.length; i += 2) {
            manifest.getMainAttributes().putValue(attributes[i], attributes[i + 1]);
        }
        File file = folder.resolve(name).toFile();
        try (OutputStream out = Files.newOutputStream(file.toPath());
                JarOutputStream jar = new JarOutputStream(out, manifest)) {
            for (String entry : entries) {
                jar.putNextEntry(new ZipEntry(entry));
                jar.closeEntry();
            }
        }
        return file;
    }

    @Test
    void aRepackagedJarGivesStartClassAndItsLibrariesInOrder() throws IOException {
        File fat = jar("app.jar", new String[] {"Main-Class", "org.springframework.boot.loader.launch.JarLauncher",
            "Start-Class", "com.example.App", "Spring-Boot-Lib", "BOOT-INF/lib/"},
                "BOOT-INF/classes/com/example/App.class", "BOOT-INF/lib/", "BOOT-INF/lib/spring-core-6.2.jar",
                "BOOT-INF/lib/tomcat-embed-core-10.1.jar", "BOOT-INF/lib/spring-boot-jarmode-tools-3.5.7.jar",
                "BOOT-INF/lib/nested/odd.jar", "org/springframework/boot/loader/launch/JarLauncher.class");
        SpringBootLayout layout = SpringBootLayout.read(fat);
        assertTrue(layout.repackaged());
        assertEquals("com.example.App", layout.startClass);
        assertEquals("org.springframework.boot.loader.launch.JarLauncher", layout.mainClass);
        assertEquals(List.of("spring-core-6.2.jar", "tomcat-embed-core-10.1.jar",
                "spring-boot-jarmode-tools-3.5.7.jar"), layout.libraries);
        assertTrue(layout.carries("spring-core-6.2.jar"));
        assertFalse(layout.carries("spring-boot-devtools-3.5.7.jar"));
        // Boot's jar-mode tools come from Boot, not from the project: never a warning.
        assertEquals(List.of("tomcat-embed-core-10.1.jar"), layout.unmatched(Set.of("spring-core-6.2.jar")));
    }

    @Test
    void aPlainJarOrOneWithoutItsLibraryFolderIsNotRepackaged() throws IOException {
        SpringBootLayout plain = SpringBootLayout.read(jar("plain.jar", new String[] {"Main-Class", " com.example.Main "}));
        assertFalse(plain.repackaged());
        assertEquals("com.example.Main", plain.mainClass);
        assertTrue(plain.libraries.isEmpty());
        // Start-Class alone (a hand-written manifest) is no Boot layout.
        assertFalse(SpringBootLayout.read(jar("half.jar", new String[] {"Start-Class", "com.example.App"})).repackaged());
        assertNull(SpringBootLayout.read(jar("bare.jar", new String[] {"Main-Class", " "})).mainClass);
    }

    @Test
    void theOriginalIsFoundOnlyWhereRepackageLeavesIt() throws IOException {
        File fat = jar("app-1.0.jar", new String[0]);
        assertNull(SpringBootLayout.originalOf(fat));
        Files.createDirectory(folder.resolve("app-1.0.jar.original"));
        assertNull(SpringBootLayout.originalOf(fat)); // a folder is no jar
        Files.delete(folder.resolve("app-1.0.jar.original"));
        File original = jar("app-1.0.jar.original", new String[0]);
        assertEquals(original, SpringBootLayout.originalOf(fat));
    }

    @Test
    void aFileThatIsNoJarIsAnError() throws IOException {
        File text = folder.resolve("notes.jar").toFile();
        Files.writeString(text.toPath(), "not a zip");
        assertThrows(IOException.class, () -> SpringBootLayout.read(text));
    }

    @Test
    void repackageDefaultsAreLeftOutBeforeRepackageRuns() {
        assertTrue(SpringBootLayout.leftOutByRepackage("org.springframework.boot", "spring-boot-devtools"));
        assertTrue(SpringBootLayout.leftOutByRepackage("org.springframework.boot", "spring-boot-docker-compose"));
        assertFalse(SpringBootLayout.leftOutByRepackage("org.springframework.boot", "spring-boot"));
        assertFalse(SpringBootLayout.leftOutByRepackage("com.example", "spring-boot-devtools"));
    }

    @Test
    void theOrderProblemIsOneLineNamingTheFix() {
        String line = SpringBootLayout.orderProblem("app-1.0.jar");
        assertFalse(line.contains("\n"));
        assertTrue(line.contains("app-1.0.jar") && line.contains("after spring-boot-maven-plugin"), line);
    }
}
