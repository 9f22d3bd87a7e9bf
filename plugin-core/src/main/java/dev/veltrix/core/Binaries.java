package dev.veltrix.core;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.DigestInputStream;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * The packer and the stubs the plugin carries, copied out of its jar into a folder of the build's own (the
 * packer looks for its stubs beside itself). Whatever is found there is compared, byte for byte through its
 * SHA-256, with the digest recorded when the plugin was built, before every use: a file replaced in
 * {@code target/} (a restored CI cache, a shared workspace, another plugin of the same build) is never run
 * nor embedded, but copied out again.
 */
public final class Binaries {
    private static final String ROOT = "dev/veltrix/core/binaries/";
    /** "&lt;sha-256 in hex&gt;  &lt;name below ROOT&gt;", a line per binary, as sha256sum writes it. */
    private static final String DIGESTS = "binaries.sha256";

    private Binaries() {}

    /**
     * The packer for this host, with the stubs beside it in {@code folder}.
     *
     * @throws IOException with one line saying what failed
     */
    public static Path packer(Path folder, String packerEntry) throws IOException {
        return place(folder, packerEntry, Binaries.class.getClassLoader());
    }

    /**
     * The stubs alone in {@code folder}, for the WebAssembly packer (which looks for them beside itself as
     * the native one does).
     *
     * @throws IOException with one line saying what failed
     */
    public static Path stubs(Path folder) throws IOException {
        place(folder, null, Binaries.class.getClassLoader());
        return folder;
    }

    /** {@link #packer} with the binaries {@code loader} carries below ROOT; no packer when the entry is null. */
    public static Path place(Path folder, String packerEntry, ClassLoader loader) throws IOException {
        Map<String, String> digests = digests(loader);
        if (packerEntry != null && !digests.containsKey(packerEntry)) {
            throw new IOException("the plugin's jar carries no " + packerEntry + "; it was built without it");
        }
        // A link in the folder's place goes as itself: the files go into a folder of the build's own.
        if (Files.isSymbolicLink(folder)) Files.delete(folder);
        Files.createDirectories(folder);
        String packerName = packerEntry == null ? null : baseName(packerEntry);
        for (Map.Entry<String, String> carried : digests.entrySet()) {
            String name = carried.getKey();
            if (!name.equals(packerEntry) && !name.startsWith("stubs/")) continue;
            Path target = folder.resolve(baseName(name));
            if (Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)
                    && carried.getValue().equals(digestOf(target))) {
                continue;
            }
            copyOut(loader, name, carried.getValue(), target,
                    baseName(name).equals(packerName) && !packerName.endsWith(".exe"));
        }
        return packerName == null ? folder : folder.resolve(packerName);
    }

    /**
     * Writes {@code bytes} as {@code file} in one step: a new file beside it, moved over the name, so a link
     * planted at that name is replaced, never written through.
     */
    public static void writeReplacing(Path file, byte[] bytes) throws IOException {
        Path partial = Files.createTempFile(file.getParent(), file.getFileName().toString(), ".partial");
        try {
            Files.write(partial, bytes);
            Files.move(partial, file, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
        } finally {
            Files.deleteIfExists(partial);
        }
    }

    /** The names of the [Launcher] keys, as the packer's key table lists them. */
    public static List<String> launcherKeys() throws IOException {
        List<String> keys = new ArrayList<>();
        for (String line : resourceText(Binaries.class.getClassLoader(), "launcher-keys.txt", "list of [Launcher] keys")
                .split("\n")) {
            if (!line.trim().isEmpty()) keys.add(line.trim());
        }
        return keys;
    }

    private static Map<String, String> digests(ClassLoader loader) throws IOException {
        Map<String, String> digests = new LinkedHashMap<>();
        for (String line : resourceText(loader, DIGESTS, "digests of its binaries").split("\n")) {
            String[] parts = line.trim().split("\\s+\\*?", 2);
            if (parts.length == 2) digests.put(parts[1], parts[0].toLowerCase());
        }
        return digests;
    }

    private static String resourceText(ClassLoader loader, String name, String what) throws IOException {
        try (InputStream in = loader.getResourceAsStream(ROOT + name)) {
            if (in == null) throw new IOException("the plugin's jar carries no " + what);
            return new String(in.readAllBytes(), StandardCharsets.UTF_8);
        }
    }

    /** Copies the carried {@code name} to a new file, checks its digest, and moves it over {@code target}. */
    private static void copyOut(ClassLoader loader, String name, String digest, Path target, boolean runnable)
            throws IOException {
        Path partial = Files.createTempFile(target.getParent(), target.getFileName().toString(), ".partial");
        try {
            MessageDigest sha = sha256();
            try (InputStream in = loader.getResourceAsStream(ROOT + name)) {
                if (in == null) throw new IOException("the plugin's jar carries no " + name);
                try (DigestInputStream digesting = new DigestInputStream(in, sha);
                        OutputStream out = Files.newOutputStream(partial)) {
                    digesting.transferTo(out);
                }
            }
            if (!hex(sha.digest()).equals(digest)) {
                throw new IOException("the plugin's jar is damaged: " + name + " is not what it was built with");
            }
            if (runnable) Files.setPosixFilePermissions(partial, PosixFilePermissions.fromString("rwx------"));
            Files.move(partial, target, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
        } finally {
            Files.deleteIfExists(partial);
        }
    }

    private static String digestOf(Path file) throws IOException {
        MessageDigest sha = sha256();
        try (InputStream in = new DigestInputStream(Files.newInputStream(file, LinkOption.NOFOLLOW_LINKS), sha)) {
            in.transferTo(OutputStream.nullOutputStream());
        }
        return hex(sha.digest());
    }

    private static MessageDigest sha256() {
        try {
            return MessageDigest.getInstance("SHA-256");
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException(e); // every Java platform has SHA-256
        }
    }

    private static String hex(byte[] bytes) {
        StringBuilder text = new StringBuilder();
        for (byte b : bytes) text.append(String.format("%02x", b & 0xff));
        return text.toString();
    }

    private static String baseName(String entry) {
        return entry.substring(entry.lastIndexOf('/') + 1);
    }
}
