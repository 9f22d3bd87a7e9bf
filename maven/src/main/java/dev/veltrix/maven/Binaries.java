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
        try (JarFile file = new JarFile(jar.toFile())) {
            List<JarEntry> wanted = new ArrayList<>();
            StringBuilder stamp = new StringBuilder();
            for (Enumeration<JarEntry> entries = file.entries(); entries.hasMoreElements();) {
                JarEntry entry = entries.nextElement();
                String name = entry.getName();
                if (name.equals(ROOT + packerEntry) || (name.startsWith(ROOT + "stubs/") && !entry.isDirectory())) {
                    wanted.add(entry);
                    stamp.append(name).append(' ').append(entry.getSize()).append(' ').append(entry.getCrc())
                            .append('\n');
                }
            }
            if (wanted.stream().noneMatch(e -> e.getName().equals(ROOT + packerEntry))) {
                throw new IOException("the plugin's jar carries no " + packerEntry + "; it was built without it");
            }
            Path stampFile = folder.resolve(".carried");
            Path packer = folder.resolve(packerName);
            if (isCurrent(folder, stampFile, stamp.toString(), wanted)) return packer;
            Files.createDirectories(folder);
            for (JarEntry entry : wanted) {
                String base = entry.getName().substring(entry.getName().lastIndexOf('/') + 1);
                Path target = folder.resolve(base);
                Path partial = Files.createTempFile(folder, base, ".partial");
                try (InputStream in = file.getInputStream(entry)) {
                    Files.copy(in, partial, StandardCopyOption.REPLACE_EXISTING);
                    if (base.equals(packerName) && !packerName.endsWith(".exe")) {
                        Files.setPosixFilePermissions(partial, PosixFilePermissions.fromString("rwx------"));
                    }
                    Files.move(partial, target, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
                } finally {
                    Files.deleteIfExists(partial);
                }
            }
            Files.write(stampFile, stamp.toString().getBytes(StandardCharsets.UTF_8));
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

    private static boolean isCurrent(Path folder, Path stampFile, String stamp, List<JarEntry> wanted)
            throws IOException {
        if (!Files.isRegularFile(stampFile)) return false;
        if (!new String(Files.readAllBytes(stampFile), StandardCharsets.UTF_8).equals(stamp)) return false;
        for (JarEntry entry : wanted) {
            Path file = folder.resolve(entry.getName().substring(entry.getName().lastIndexOf('/') + 1));
            if (!Files.isRegularFile(file) || Files.size(file) != entry.getSize()) return false;
        }
        return true;
    }
}
