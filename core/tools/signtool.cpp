// Ed25519 keys and detached signatures for upgrade packages.
//   vrn_signtool keygen SECRET PUBLIC     makes a key pair unless SECRET exists (then PUBLIC is made from it)
//   vrn_signtool sign SECRET FILE SIG     writes FILE's signature, base64, to SIG
//   vrn_signtool keysource PUBLIC OUT.cpp writes the client's built-in key (MyBuiltInUpgraderKey) to OUT.cpp
// Keys are stored as base64 text; SECRET is written with mode 0600.
#include <sodium.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {
bool readFile(const std::string& path, std::string& out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

bool writeFile(const std::string& path, const std::string& data, bool secret = false)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        return false;
    f << data;
    f.close();
    if (secret)
        ::chmod(path.c_str(), 0600);
    return bool(f);
}

std::string toBase64(const unsigned char* p, size_t n)
{
    std::string s(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(s.data(), s.size(), p, n, sodium_base64_VARIANT_ORIGINAL);
    s.resize(std::char_traits<char>::length(s.c_str()));
    return s;
}

bool fromBase64(std::string text, std::vector<unsigned char>& out, size_t expected)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    out.assign(text.size(), 0);
    size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    out.resize(len);
    return len == expected;
}

int fail(const char* what)
{
    std::fprintf(stderr, "vrn_signtool: %s\n", what);
    return 1;
}
}

int main(int argc, char** argv)
{
    if (sodium_init() < 0)
        return fail("libsodium does not start");
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "keygen" && argc == 4) {
        std::string text;
        std::vector<unsigned char> sk;
        unsigned char pk[crypto_sign_PUBLICKEYBYTES];
        if (readFile(argv[2], text)) {
            if (!fromBase64(text, sk, crypto_sign_SECRETKEYBYTES))
                return fail("the secret key file is not a key");
            crypto_sign_ed25519_sk_to_pk(pk, sk.data());
        } else {
            sk.resize(crypto_sign_SECRETKEYBYTES);
            crypto_sign_keypair(pk, sk.data());
            if (!writeFile(argv[2], toBase64(sk.data(), sk.size()) + "\n", true))
                return fail("cannot write the secret key");
        }
        sodium_memzero(sk.data(), sk.size());
        return writeFile(argv[3], toBase64(pk, sizeof pk) + "\n") ? 0 : fail("cannot write the public key");
    }
    if (cmd == "sign" && argc == 5) {
        std::string text, data;
        std::vector<unsigned char> sk;
        if (!readFile(argv[2], text) || !fromBase64(text, sk, crypto_sign_SECRETKEYBYTES))
            return fail("no secret key");
        if (!readFile(argv[3], data))
            return fail("cannot read the file to sign");
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk.data());
        sodium_memzero(sk.data(), sk.size());
        return writeFile(argv[4], toBase64(sig, sizeof sig) + "\n") ? 0 : fail("cannot write the signature");
    }
    if (cmd == "keysource" && argc == 4) {
        std::string text;
        std::vector<unsigned char> pk;
        if (!readFile(argv[2], text) || !fromBase64(text, pk, crypto_sign_PUBLICKEYBYTES))
            return fail("no public key");
        const std::string key = toBase64(pk.data(), pk.size());
        std::ostringstream src;
        src << "// Made by the build: the upgrader key this client trusts unless config.ini names another.\n"
               "const char* MyBuiltInUpgraderKey() { return \""
            << key << "\"; }\n";
        return writeFile(argv[3], src.str()) ? 0 : fail("cannot write the key source");
    }
    std::fprintf(stderr, "usage: vrn_signtool keygen SECRET PUBLIC | sign SECRET FILE SIG | keysource PUBLIC OUT.cpp\n");
    return 2;
}
