#include "signature.h"

#include <cstddef>
#include <cstdint>

namespace veltrix::packer {

namespace {

constexpr std::uint8_t kInteger = 0x02, kOctetString = 0x04, kOid = 0x06, kUtf8String = 0x0C, kPrintableString = 0x13,
                       kT61String = 0x14, kIa5String = 0x16, kUtcTime = 0x17, kGeneralizedTime = 0x18,
                       kUniversalString = 0x1C, kBmpString = 0x1E, kSequence = 0x30, kSet = 0x31, kContext0 = 0xA0,
                       kContext1 = 0xA1;
constexpr std::uint16_t kSignedDataCertificate = 2;  // WIN_CERT_TYPE_PKCS_SIGNED_DATA

/// One DER element: its tag, its contents, and the whole encoding.
struct Element {
    std::uint8_t tag = 0;
    ByteView body, whole;
};

/// Takes the element at the start of `in` off it. False for what this
/// reader does not know (a long tag, an indefinite length) and for a
/// length past the end.
bool Take(ByteView* in, Element* e) {
    if (in->size() < 2 || ((*in)[0] & 0x1F) == 0x1F) return false;
    std::size_t length = (*in)[1], at = 2;
    if ((length & 0x80) != 0) {
        const std::size_t count = length & 0x7F;
        if (count == 0 || count > 4 || in->size() < 2 + count) return false;
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = length << 8 | (*in)[2 + i];
        at += count;
    }
    if (length > in->size() - at) return false;
    e->tag = (*in)[0];
    e->body = ByteView(in->data() + at, length);
    e->whole = ByteView(in->data(), at + length);
    *in = ByteView(in->data() + at + length, in->size() - at - length);
    return true;
}

/// Takes the element at the start of `in`, which must have `tag`.
bool Expect(ByteView* in, std::uint8_t tag, Element* e) { return Take(in, e) && e->tag == tag; }

/// Takes the element at the start of `in` when it has `tag`; leaves `in`
/// as it was otherwise.
bool Optional(ByteView* in, std::uint8_t tag, Element* e) {
    ByteView rest = *in;
    if (!Take(&rest, e) || e->tag != tag) return false;
    *in = rest;
    return true;
}

bool SameBytes(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

/// An object identifier's contents in dotted form ("1.2.840.113549.1.7.2").
std::string OidText(ByteView body) {
    std::string text;
    std::uint64_t value = 0;
    bool first = true;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (value > (UINT64_MAX >> 7)) return "?";
        value = value << 7 | (body[i] & 0x7F);
        if ((body[i] & 0x80) != 0) continue;
        if (first) {
            const std::uint64_t top = value < 40 ? 0 : value < 80 ? 1 : 2;
            text = std::to_string(top) + "." + std::to_string(value - top * 40);
            first = false;
        } else {
            text += "." + std::to_string(value);
        }
        value = 0;
    }
    return text;
}

void PutUtf8(std::uint32_t c, std::string* out) {
    if (c >= 0xD800 && (c < 0xE000 || c > 0x10FFFF)) c = 0xFFFD;
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | c >> 6);
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | c >> 12);
        *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | c >> 18);
        *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

/// A directory string's text in UTF-8, whatever its ASN.1 string type.
std::string StringText(const Element& e) {
    std::string text;
    const ByteView b = e.body;
    if (e.tag == kBmpString) {
        for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
            std::uint32_t c = static_cast<std::uint32_t>(b[i] << 8 | b[i + 1]);
            if (c >= 0xD800 && c < 0xDC00 && i + 3 < b.size()) {
                const std::uint32_t low = static_cast<std::uint32_t>(b[i + 2] << 8 | b[i + 3]);
                if (low >= 0xDC00 && low < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
            }
            PutUtf8(c, &text);
        }
    } else if (e.tag == kUniversalString) {
        for (std::size_t i = 0; i + 3 < b.size(); i += 4)
            PutUtf8(static_cast<std::uint32_t>(b[i]) << 24 | static_cast<std::uint32_t>(b[i + 1]) << 16 |
                        static_cast<std::uint32_t>(b[i + 2]) << 8 | b[i + 3],
                    &text);
    } else if (e.tag == kT61String) {
        for (std::uint8_t c : b) PutUtf8(c, &text);  // read as Latin-1
    } else {
        text.assign(reinterpret_cast<const char*>(b.data()), b.size());
    }
    return text;
}

/// A Name as "CN=Example, O=Example Ltd", in the order it is stored; ','
/// '+' and '\' in a value are escaped with '\'.
std::string NameText(ByteView name) {
    static const struct {
        const char* oid;
        const char* key;
    } kKeys[] = {{"2.5.4.3", "CN"},
                 {"2.5.4.6", "C"},
                 {"2.5.4.7", "L"},
                 {"2.5.4.8", "ST"},
                 {"2.5.4.10", "O"},
                 {"2.5.4.11", "OU"},
                 {"2.5.4.5", "serialNumber"},
                 {"1.2.840.113549.1.9.1", "emailAddress"}};
    std::string text;
    Element rdn;
    while (Expect(&name, kSet, &rdn)) {
        Element pair, oid, value;
        while (Expect(&rdn.body, kSequence, &pair)) {
            if (!Expect(&pair.body, kOid, &oid) || !Take(&pair.body, &value)) return text;
            std::string key = OidText(oid.body);
            for (const auto& known : kKeys)
                if (key == known.oid) key = known.key;
            if (!text.empty()) text += ", ";
            text += key + "=";
            for (char c : StringText(value)) {
                if (c == ',' || c == '+' || c == '\\') text += '\\';
                text += c;
            }
        }
    }
    return text;
}

/// A UTCTime or GeneralizedTime as "2026-12-18 07:00:00 UTC"; empty when
/// it is not one in UTC.
std::string TimeText(const Element& e) {
    const std::string t(reinterpret_cast<const char*>(e.body.data()), e.body.size());
    std::string digits;
    if (e.tag == kUtcTime && t.size() >= 13) {
        digits = (t[0] >= '5' ? "19" : "20") + t.substr(0, 12);
    } else if (e.tag == kGeneralizedTime && t.size() >= 15) {
        digits = t.substr(0, 14);
    }
    if (digits.size() != 14 || t.back() != 'Z') return "";
    for (char c : digits)
        if (c < '0' || c > '9') return "";
    return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2) + " " + digits.substr(8, 2) +
           ":" + digits.substr(10, 2) + ":" + digits.substr(12, 2) + " UTC";
}

/// The parts of a CMS SignedData this reader looks at.
struct SignedData {
    ByteView content;       ///< the encapsulated content (eContent's octets), or empty
    ByteView certificates;  ///< the certificates' SET contents, or empty
    ByteView signers;       ///< the SignerInfos' SET contents
};

/// Reads a ContentInfo that holds a SignedData.
bool ReadSignedData(ByteView info, SignedData* out) {
    Element outer, type, explicit_data, data, skip;
    if (!Expect(&info, kSequence, &outer) || !Expect(&outer.body, kOid, &type) ||
        OidText(type.body) != "1.2.840.113549.1.7.2" || !Expect(&outer.body, kContext0, &explicit_data) ||
        !Expect(&explicit_data.body, kSequence, &data))
        return false;
    Element encapsulated, certificates, signers;
    if (!Expect(&data.body, kInteger, &skip) || !Expect(&data.body, kSet, &skip) ||
        !Expect(&data.body, kSequence, &encapsulated))
        return false;
    Element content_type, explicit_content, octets;
    if (Expect(&encapsulated.body, kOid, &content_type) && Optional(&encapsulated.body, kContext0, &explicit_content) &&
        Optional(&explicit_content.body, kOctetString, &octets))
        out->content = octets.body;
    if (Optional(&data.body, kContext0, &certificates)) out->certificates = certificates.body;
    Optional(&data.body, kContext1, &skip);  // CRLs
    if (!Expect(&data.body, kSet, &signers)) return false;
    out->signers = signers.body;
    return true;
}

/// The subject of the certificate among `certificates` with the issuer and
/// serial number `issuer_and_serial` names; empty when none has them.
std::string SubjectOf(ByteView certificates, ByteView issuer_and_serial) {
    Element issuer, serial;
    if (!Expect(&issuer_and_serial, kSequence, &issuer) || !Expect(&issuer_and_serial, kInteger, &serial)) return "";
    Element certificate;
    while (Take(&certificates, &certificate)) {
        if (certificate.tag != kSequence) continue;
        Element tbs, skip, its_serial, its_issuer, subject;
        ByteView body = certificate.body;
        if (!Expect(&body, kSequence, &tbs)) continue;
        Optional(&tbs.body, kContext0, &skip);  // version
        if (Expect(&tbs.body, kInteger, &its_serial) && Expect(&tbs.body, kSequence, &skip) &&
            Expect(&tbs.body, kSequence, &its_issuer) && Expect(&tbs.body, kSequence, &skip) &&
            Expect(&tbs.body, kSequence, &subject) && SameBytes(its_issuer.whole, issuer.whole) &&
            SameBytes(its_serial.body, serial.body))
            return NameText(subject.body);
    }
    return "";
}

/// The parts of a SignerInfo this reader looks at.
struct SignerInfo {
    ByteView sid;        ///< IssuerAndSerialNumber's contents, or empty for a key identifier
    ByteView signed_;    ///< the signed attributes' contents, or empty
    ByteView unsigned_;  ///< the unsigned attributes' contents, or empty
};

bool ReadSignerInfo(ByteView in, SignerInfo* out) {
    Element info, skip, sid, attributes;
    if (!Expect(&in, kSequence, &info) || !Expect(&info.body, kInteger, &skip) || !Take(&info.body, &sid) ||
        !Expect(&info.body, kSequence, &skip))
        return false;
    if (sid.tag == kSequence) out->sid = sid.body;
    if (Optional(&info.body, kContext0, &attributes)) out->signed_ = attributes.body;
    if (!Expect(&info.body, kSequence, &skip) || !Expect(&info.body, kOctetString, &skip)) return false;
    if (Optional(&info.body, kContext1, &attributes)) out->unsigned_ = attributes.body;
    return true;
}

/// The first value of the attribute `oid` among `attributes`, or an empty
/// element.
Element AttributeValue(ByteView attributes, const char* oid) {
    Element attribute, type, values, value;
    while (Expect(&attributes, kSequence, &attribute)) {
        if (Expect(&attribute.body, kOid, &type) && OidText(type.body) == oid &&
            Expect(&attribute.body, kSet, &values) && Take(&values.body, &value))
            return value;
    }
    return Element();
}

/// The time of the signature's countersignature: an RFC 3161 timestamp
/// token's genTime, or an Authenticode countersignature's signingTime.
std::string TimestampOf(ByteView unsigned_attributes) {
    const Element token = AttributeValue(unsigned_attributes, "1.3.6.1.4.1.311.3.3.1");
    SignedData stamp;
    if (!token.whole.empty() && ReadSignedData(token.whole, &stamp)) {
        Element tst, skip, time;
        ByteView content = stamp.content;
        if (Expect(&content, kSequence, &tst) && Expect(&tst.body, kInteger, &skip) && Expect(&tst.body, kOid, &skip) &&
            Expect(&tst.body, kSequence, &skip) && Expect(&tst.body, kInteger, &skip) &&
            Expect(&tst.body, kGeneralizedTime, &time))
            return TimeText(time);
    }
    const Element counter = AttributeValue(unsigned_attributes, "1.2.840.113549.1.9.6");
    SignerInfo countersigner;
    if (counter.tag == kSequence && ReadSignerInfo(counter.whole, &countersigner)) {
        const Element time = AttributeValue(countersigner.signed_, "1.2.840.113549.1.9.5");
        if (time.tag == kUtcTime || time.tag == kGeneralizedTime) return TimeText(time);
    }
    return "";
}

}  // namespace

SignatureFacts ReadSignature(ByteView table) {
    SignatureFacts facts;
    if (table.empty()) return facts;
    facts.present = true;
    if (table.size() < 8 || GetU32(table, 0) < 8 || GetU32(table, 0) > table.size() ||
        GetU16(table, 6) != kSignedDataCertificate) {
        facts.problem = "its certificate table holds no PKCS #7 signature";
        return facts;
    }
    SignedData data;
    SignerInfo signer;
    if (!ReadSignedData(ByteView(table.data() + 8, GetU32(table, 0) - 8), &data) ||
        !ReadSignerInfo(data.signers, &signer)) {
        facts.problem = "its signature is not well-formed DER";
        return facts;
    }
    facts.signer = SubjectOf(data.certificates, signer.sid);
    Element issuer;
    ByteView sid = signer.sid;
    // A signer may leave its own certificate out (a self-signed one, which
    // no chain needs): the issuer it names is all there is.
    if (facts.signer.empty() && Expect(&sid, kSequence, &issuer))
        facts.signer = "its certificate is not in the signature; issued by " + NameText(issuer.body);
    facts.timestamp = TimestampOf(signer.unsigned_);
    return facts;
}

}  // namespace veltrix::packer
