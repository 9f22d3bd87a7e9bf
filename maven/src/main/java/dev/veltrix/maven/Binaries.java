package dev.veltrix.maven;

import java.io.IOException;
import java.io.InputStream;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.List;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;

/**
 * The packer and the stubs the plugin carries, copied out of its jar into a folder of the build's own (the
 * packer looks for its stubs beside itself). A later build finds them there and copies nothing.
 */
final class Binaries {
    private static final String ROOT = "dev/veltrix/maven/binaries/";

    private Binaries() {}

    /**
     * The packer for this host, with the stubs beside it in {@code folder}.
     *
     * @throws IOException with one line saying what failed
     */
    static Path packer(Path folder, String packerEntry) throws IOException {
        Path jar;
        try {
            jar = Paths.get(Binaries.class.getProtectionDomain().getCodeSource().getLocation().toURI());
        } catch (URISyntaxException | SecurityException e) {
            throw new IOException("cannot find the plugin's own jar: " + e.getMessage());
        }
        String packerName = packerEntry.substring(packerEntry.lastIndexOf('/') + 1);
        Path packer = folder.resolve(packerName);
        // The same jar as last time (path, size, time) and its files in place: nothing to copy.
        Path stampFile = folder.resolve(".carried");
        String stamp = jar + "\n" + Files.size(jar) + "\n" + Files.getLastModifiedTime(jar).toMillis() + "\n";
        if (Files.isRegularFile(packer) && Files.isRegularFile(stampFile)
                && new String(Files.readAllBytes(stampFile), StandardCharsets.UTF_8).equals(stamp)) {
            return packer;
        }
        try (JarFile file = new JarFile(jar.toFile())) {
            List<JarEntry> wanted = new ArrayList<>();
            boolean carried = false;
            for (Enumeration<JarEntry> entries = file.entries(); entries.hasMoreElements();) {
                JarEntry entry = entries.nextElement();
                String name = entry.getName();
                if (name.equals(ROOT + packerEntry) || (name.startsWith(ROOT + "stubs/") && !entry.isDirectory())) {
                    wanted.add(entry);
                    carried = carried || name.equals(ROOT + packerEntry);
                }
            }
            if (!carried) {
                throw new IOException("the plugin's jar carries no " + packerEntry + "; it was built without it");
            }
            Files.createDirectories(folder);
            Files.deleteIfExists(stampFile);
            for (JarEntry entry : wanted) {
                String base = entry.getName().substring(entry.getName().lastIndexOf('/') + 1);
                Path partial = Files.createTempFile(folder, base, ".partial");
                try (InputStream in = file.getInputStream(entry)) {
                    Files.copy(in, partial, StandardCopyOption.REPLACE_EXISTING);
                    if (base.equals(packerName) && !packerName.endsWith(".exe")) {
                        Files.setPosixFilePermissions(partial, PosixFilePermissions.fromString("rwx------"));
                    }
                    Files.move(partial, folder.resolve(base), StandardCopyOption.REPLACE_EXISTING,
                            StandardCopyOption.ATOMIC_MOVE);
                } finally {
                    Files.deleteIfExists(partial);
                }
            }
            Files.write(stampFile, stamp.getBytes(StandardCharsets.UTF_8));
            return packer;
        }
    }

    /** The names of the [Launcher] keys, as the packer's key table lists them. */
    static List<String> launcherKeys() throws IOException {
        try (InputStream in = Binaries.class.getClassLoader().getResourceAsStream(ROOT + "launcher-keys.txt")) {
            if (in == null) throw new IOException("the plugin's jar carries no list of [Launcher] keys");
            List<String> keys = new ArrayList<>();
            for (String line : new String(in.readAllBytes(), StandardCharsets.UTF_8).split("\n")) {
                if (!line.trim().isEmpty()) keys.add(line.trim());
            }
            return keys;
        }
    }
}
