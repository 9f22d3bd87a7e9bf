package dev.veltrix.gradle;

import org.gradle.api.provider.Property;
import org.gradle.api.tasks.Input;
import org.gradle.api.tasks.Internal;
import org.gradle.api.tasks.Optional;

/**
 * {@code veltrix { sign { } }}: signs the exe after packing, with jsign, by jsign's names (as the Maven
 * plugin's {@code <sign>}). The password is never written in the build script: {@code storepass} names where
 * it is ({@code env:NAME} or {@code file:PATH}); the Gradle property {@code veltrix.sign.storepass} and the
 * environment variable {@code VELTRIX_SIGN_STOREPASS} win over it. It is no task input, so Gradle keeps it
 * nowhere.
 */
public abstract class SignSettings {
    /** The keystore: a PKCS#12 or JKS file, a PKCS#11 configuration, or a cloud key service's name or URL. */
    @Input
    @Optional
    public abstract Property<String> getKeystore();

    /** PKCS12, JKS, PKCS11, AZUREKEYVAULT, TRUSTEDSIGNING, AWS, GOOGLECLOUD, ... as jsign names them. */
    @Input
    @Optional
    public abstract Property<String> getStoretype();

    /** Where the password is: env:NAME or file:PATH. */
    @Internal
    public abstract Property<String> getStorepass();

    /** The key's alias; may be left out when the keystore holds one key. */
    @Input
    @Optional
    public abstract Property<String> getAlias();

    /** The certificate chain, for keystores that hold only the key. */
    @Input
    @Optional
    public abstract Property<String> getCertfile();

    /** Timestamp servers, comma-separated, tried in turn; by default four public ones. */
    @Input
    @Optional
    public abstract Property<String> getTsaurl();

    /** RFC3161 (the default) or AUTHENTICODE. */
    @Input
    @Optional
    public abstract Property<String> getTsmode();

    /** False for a build without network: the signature then has no timestamp. */
    @Input
    public abstract Property<Boolean> getTimestamp();

    /** How many times each round of timestamp servers is tried, and the seconds between rounds. */
    @Input
    public abstract Property<Integer> getTsretries();

    @Input
    public abstract Property<Integer> getTsretrywait();

    /** Skip signing (or -Pveltrix.sign.skip). */
    @Input
    public abstract Property<Boolean> getSkip();

    /** This block's settings as conventions of {@code other}'s. */
    void conventionsOf(SignSettings other) {
        getKeystore().convention(other.getKeystore());
        getStoretype().convention(other.getStoretype());
        getStorepass().convention(other.getStorepass());
        getAlias().convention(other.getAlias());
        getCertfile().convention(other.getCertfile());
        getTsaurl().convention(other.getTsaurl());
        getTsmode().convention(other.getTsmode());
        getTimestamp().convention(other.getTimestamp());
        getTsretries().convention(other.getTsretries());
        getTsretrywait().convention(other.getTsretrywait());
        getSkip().convention(other.getSkip());
    }
}
