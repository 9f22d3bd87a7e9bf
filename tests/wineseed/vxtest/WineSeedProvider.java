package vxtest;

import java.security.Provider;
import java.security.SecureRandomSpi;
import java.util.SplittableRandom;

/** Test fixture only, for server applications run under Wine: Wine's
 *  iphlpapi lacks GetAnycastIpAddressTable, and the JDK's own SecureRandom
 *  seeding lists the network interfaces through it, which ends the JVM
 *  (0xC06D007F, under java.exe as under the launcher). Installed first
 *  (-Djava.security.properties naming it, on -Xbootclasspath/a), it answers
 *  for SHA1PRNG, DRBG and the default SecureRandom with a generator that
 *  lists nothing. Not random enough for anything but a test. */
public final class WineSeedProvider extends Provider {
    private static final long serialVersionUID = 1L;

    public WineSeedProvider() {
        super("VxWineSeed", 1.0, "SecureRandom without listing network interfaces (Wine test fixture)");
        for (String name : new String[] {"SHA1PRNG", "DRBG", "NativePRNG"}) {
            putService(new Service(this, "SecureRandom", name, Generator.class.getName(), null, null));
        }
    }

    public static final class Generator extends SecureRandomSpi {
        private static final long serialVersionUID = 1L;
        private final SplittableRandom random = new SplittableRandom(System.nanoTime() ^ System.identityHashCode(new Object()));

        @Override
        protected synchronized void engineSetSeed(byte[] seed) {
            // the seed changes nothing: a fixture needs no more than distinct numbers
        }

        @Override
        protected synchronized void engineNextBytes(byte[] bytes) {
            for (int i = 0; i < bytes.length; ++i) bytes[i] = (byte) random.nextInt(256);
        }

        @Override
        protected byte[] engineGenerateSeed(int count) {
            byte[] seed = new byte[count];
            engineNextBytes(seed);
            return seed;
        }
    }
}
