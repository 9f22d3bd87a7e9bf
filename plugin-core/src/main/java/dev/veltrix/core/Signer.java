package dev.veltrix.core;

import java.io.File;
import java.io.IOException;
import java.net.SocketException;
import java.net.UnknownHostException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.security.KeyStore;
import java.security.KeyStoreException;
import java.security.UnrecoverableKeyException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import net.jsign.AuthenticodeSigner;
import net.jsign.DigestAlgorithm;
import net.jsign.KeyStoreBuilder;
import net.jsign.Signable;
import net.jsign.pe.PEFile;
import net.jsign.timestamp.TimestampingMode;

/**
 * Signs a packed exe with jsign: Authenticode over SHA-256, with an RFC 3161 timestamp by default, from any
 * keystore jsign knows (PKCS#12 and JKS files, PKCS#11 tokens, the cloud key services). What the signer adds
 * is the certificate table and the header fields that name it, so removing the signature gives back the
 * packed bytes.
 */
public final class Signer {
    /** Public timestamp servers, tried in turn when a build names none. */
    public static final List<String> DEFAULT_TSA_URLS = List.of("http://timestamp.digicert.com",
            "http://timestamp.sectigo.com", "http://timestamp.globalsign.com/tsa/r6advanced1", "http://ts.ssl.com");
    /** The variable and property a password may come from, over the build file's setting. */
    public static final String PASSWORD_VARIABLE = "VELTRIX_SIGN_STOREPASS", PASSWORD_PROPERTY = "veltrix.sign.storepass";

    /** What a build sets, by jsign's names. The password is not among them: see {@link #password}. */
    public static final class Settings {
        public String keystore, storetype, alias, certfile, tsmode;
        /** Timestamp servers, comma-separated as jsign takes them, tried in turn; null: {@link #DEFAULT_TSA_URLS}. */
        public String tsaurl;
        public boolean timestamp = true;
        public int tsretries = 3, tsretrywait = 10;
    }

    private Signer() {}

    /**
     * The keystore's password: {@code fromProperty} (the build's {@code veltrix.sign.storepass}), else the
     * environment's {@link #PASSWORD_VARIABLE}, else {@code fromServer} (a Maven settings.xml server's,
     * decrypted by Maven), else {@code configured}, which names where it is ({@code env:NAME} or
     * {@code file:PATH}) and never holds it. Null when none is given (a token without a PIN, a cloud key
     * reached by the host's own credentials).
     *
     * @throws IOException with one line when {@code configured} holds a password itself, or names what is not there
     */
    public static String password(String fromProperty, Map<String, String> environment, String fromServer,
            String configured, String settingName) throws IOException {
        if (fromProperty != null && !fromProperty.isEmpty()) return fromProperty;
        String variable = environment.get(PASSWORD_VARIABLE);
        if (variable != null && !variable.isEmpty()) return variable;
        if (fromServer != null) return fromServer;
        if (configured == null || configured.isEmpty()) return null;
        if (configured.startsWith("env:")) {
            String value = environment.get(configured.substring(4));
            if (value == null) {
                throw new IOException("veltrix: sign: " + settingName + " names the environment variable "
                        + configured.substring(4) + ", which is not set");
            }
            return value;
        }
        if (configured.startsWith("file:")) {
            Path file = Path.of(configured.substring(5));
            if (!Files.isRegularFile(file)) {
                throw new IOException("veltrix: sign: " + settingName + " names the file " + file + ", which does not exist");
            }
            return Files.readString(file, StandardCharsets.UTF_8).strip();
        }
        throw new IOException("veltrix: sign: " + settingName + " holds a password in the build file; name where it is"
                + " instead (env:NAME or file:PATH), or give it through " + PASSWORD_VARIABLE + ", -D"
                + PASSWORD_PROPERTY + " or a settings.xml server");
    }

    /**
     * Signs {@code exe}: a copy is signed and then put in its place in one step. When signing fails, the
     * unsigned exe is removed too, so that nothing after a failed build takes it for the signed one.
     *
     * @return the line a build shows
     * @throws IOException with one line saying what failed: the keystore, its password, the alias, the timestamp
     */
    public static String sign(File exe, Settings settings, String password) throws IOException {
        Path target = exe.toPath().toAbsolutePath();
        Path copy = target.resolveSibling(target.getFileName() + ".signing");
        try {
            Files.copy(target, copy, StandardCopyOption.REPLACE_EXISTING);
            signInPlace(copy.toFile(), exe.getName(), settings, password);
            Files.move(copy, target, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
            return "veltrix: signed " + exe.getName() + (settings.timestamp ? ", with a timestamp" : "");
        } catch (IOException e) {
            Files.deleteIfExists(copy);
            Files.deleteIfExists(target);
            throw e;
        }
    }

    private static void signInPlace(File exe, String name, Settings settings, String password) throws IOException {
        if (settings.keystore == null || settings.keystore.isEmpty()) {
            throw new IOException("veltrix: sign: no keystore is named (keystore)");
        }
        KeyStoreBuilder builder = new KeyStoreBuilder().keystore(settings.keystore);
        if (settings.storetype != null && !settings.storetype.isEmpty()) builder.storetype(settings.storetype);
        if (password != null) builder.storepass(password);
        if (settings.certfile != null && !settings.certfile.isEmpty()) builder.certfile(settings.certfile);
        KeyStore keystore;
        try {
            keystore = builder.build();
        } catch (KeyStoreException | IllegalArgumentException e) {
            throw new IOException("veltrix: sign: " + keystoreProblem(settings, e));
        }
        String alias = settings.alias;
        List<String> aliases;
        try {
            aliases = Collections.list(keystore.aliases());
        } catch (KeyStoreException e) {
            throw new IOException("veltrix: sign: keystore " + settings.keystore + " cannot be read: " + firstLine(e));
        }
        if (alias == null || alias.isEmpty()) {
            if (aliases.size() != 1) {
                throw new IOException("veltrix: sign: keystore " + settings.keystore + " holds " + aliases.size()
                        + " keys " + aliases + "; name one (alias)");
            }
            alias = aliases.get(0);
        }
        AuthenticodeSigner signer;
        try {
            signer = new AuthenticodeSigner(keystore, alias, password);
        } catch (UnrecoverableKeyException e) {
            throw new IOException("veltrix: sign: the key " + alias + " cannot be unlocked with this password");
        } catch (Exception e) {
            if (!aliases.contains(alias)) {
                throw new IOException("veltrix: sign: keystore " + settings.keystore + " has no key named " + alias
                        + " (it has " + String.join(", ", aliases) + ")");
            }
            throw new IOException("veltrix: sign: the key " + alias + " cannot be used: " + firstLine(e));
        }
        List<String> urls = new ArrayList<>();
        for (String url : settings.tsaurl == null ? new String[0] : settings.tsaurl.split(",")) {
            if (!url.isBlank()) urls.add(url.strip());
        }
        if (urls.isEmpty()) urls = DEFAULT_TSA_URLS;
        signer.withDigestAlgorithm(DigestAlgorithm.SHA256).withTimestamping(settings.timestamp)
                .withTimestampingMode(TimestampingMode.of(settings.tsmode == null || settings.tsmode.isEmpty()
                        ? "RFC3161" : settings.tsmode.toUpperCase(Locale.ROOT)))
                .withTimestampingAuthority(urls.toArray(new String[0]))
                .withTimestampingRetries(settings.tsretries).withTimestampingRetryWait(settings.tsretrywait)
                .withSignaturesReplaced(true);
        // A PE file directly: jsign's lookup by file kind would load its MSI support too, which is left out.
        try (Signable file = new PEFile(exe)) {
            signer.sign(file);
        } catch (Exception e) {
            if (settings.timestamp && isTimestampFailure(e)) {
                throw new IOException("veltrix: sign: no timestamp server gave a timestamp (tried "
                        + String.join(", ", urls) + "): " + firstLine(e) + "; set timestamp to false to sign without one");
            }
            throw new IOException("veltrix: sign: " + name + " was not signed: " + firstLine(e));
        }
    }

    private static boolean isTimestampFailure(Throwable e) {
        for (Throwable t = e; t != null; t = t.getCause()) {
            String message = String.valueOf(t.getMessage()).toLowerCase(Locale.ROOT);
            if (message.contains("timestamp") || t instanceof SocketException || t instanceof UnknownHostException) {
                return true;
            }
        }
        return false;
    }

    /** Why the keystore could not be opened, in words a build log can show. */
    private static String keystoreProblem(Settings settings, Exception e) {
        String keystore = settings.keystore;
        for (Throwable t = e; t != null; t = t.getCause()) {
            String message = String.valueOf(t.getMessage());
            String lower = message.toLowerCase(Locale.ROOT);
            if (t instanceof UnrecoverableKeyException || lower.contains("password") || lower.contains("pin_incorrect")
                    || lower.contains("mac check") || lower.contains("tampered")) {
                return "the password of keystore " + keystore + " is wrong";
            }
            if (lower.contains("not found") || lower.contains("doesn't exist") || lower.contains("does not exist")) {
                return "keystore " + keystore + " does not exist";
            }
        }
        return "keystore " + keystore + " cannot be opened: " + firstLine(e);
    }

    private static String firstLine(Throwable e) {
        Throwable root = e;
        while (root.getCause() != null && root.getCause() != root && root.getMessage() == null) root = root.getCause();
        String message = root.getMessage() != null ? root.getMessage() : root.getClass().getSimpleName();
        int end = message.indexOf('\n');
        return end < 0 ? message : message.substring(0, end);
    }
}
