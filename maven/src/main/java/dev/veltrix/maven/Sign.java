package dev.veltrix.maven;

/**
 * The {@code <sign>} block: signs the exe after packing, before it is attached, with jsign. The parameters
 * carry jsign's names. The password is never written here in clear: {@code storepass} names where it is
 * ({@code env:NAME} or {@code file:PATH}), or {@code server} names a settings.xml server whose password
 * (encrypted as Maven encrypts it, or not) it is; {@code -Dveltrix.sign.storepass} and the environment variable
 * {@code VELTRIX_SIGN_STOREPASS} win over both.
 */
public class Sign {
    /** The keystore: a PKCS#12 or JKS file, a PKCS#11 configuration, or a cloud key service's name or URL. */
    String keystore;
    /** PKCS12, JKS, PKCS11, AZUREKEYVAULT, TRUSTEDSIGNING, AWS, GOOGLECLOUD, ... as jsign names them. */
    String storetype;
    /** Where the password is: env:NAME or file:PATH. */
    String storepass;
    /** The id of a settings.xml server whose password is the keystore's. */
    String server;
    /** The key's alias; may be left out when the keystore holds one key. */
    String alias;
    /** The certificate chain, for keystores that hold only the key (PKCS#11 tokens, cloud services). */
    String certfile;
    /** Timestamp servers, comma-separated, tried in turn; by default four public ones. */
    String tsaurl;
    /** RFC3161 (the default) or AUTHENTICODE. */
    String tsmode;
    /** False for a build without network: the signature then has no timestamp. */
    boolean timestamp = true;
    /** How many times each round of timestamp servers is tried, and the seconds between rounds. */
    int tsretries = 3;
    int tsretrywait = 10;
    /** Skip signing (or -Dveltrix.sign.skip). */
    boolean skip;
}
