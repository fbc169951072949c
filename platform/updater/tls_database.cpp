// Copyright Tolvaro. The certificates an update request trusts: a file and a directory, as
// SSL_CERT_FILE and SSL_CERT_DIR name them.
#define G_LOG_DOMAIN "platform-updater"

#include "platform/updater/tls_database.h"

#include <dirent.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/gasync.h"

namespace platform::updater {
namespace {

// GnuTLS's release functions, for the deleters.
void free_trust_list(gnutls_x509_trust_list_t list) {
  gnutls_x509_trust_list_deinit(list, 1);  // with the certificates it holds
}
using TrustList = std::unique_ptr<gnutls_x509_trust_list_st, CDeleter<free_trust_list>>;
using Certificate = std::unique_ptr<gnutls_x509_crt_int, CDeleter<gnutls_x509_crt_deinit>>;
using ByteArrayPtr = std::unique_ptr<GByteArray, CDeleter<g_byte_array_unref>>;

// A chain longer than this is no server's: GnuTLS itself verifies at most 16 deep.
constexpr std::size_t kLongestChain = 32;

// The authorities of one PEM file, read here rather than by name so that a name GnuTLS would
// take for a token's address ("pkcs11:...") stays a file name. One that cannot be read adds
// nothing.
void add_file(gnutls_x509_trust_list_t list, const std::string& path) {
  if (path.empty()) return;
  gchar* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &raw, &length, nullptr)) return;
  GFreePtr<char> contents(raw);
  gnutls_datum_t data{reinterpret_cast<unsigned char*>(contents.get()),
                      static_cast<unsigned>(length)};
  gnutls_x509_trust_list_add_trust_mem(list, &data, nullptr, GNUTLS_X509_FMT_PEM,
                                       GNUTLS_TL_NO_DUPLICATES, 0);
}

// The authorities of every regular file in `dir`, each file once (a hashed directory links
// several names to one file).
void add_directory(gnutls_x509_trust_list_t list, const std::string& dir) {
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), &::closedir);
  if (!handle) return;
  std::set<std::pair<dev_t, ino_t>> seen;
  while (const dirent* entry = ::readdir(handle.get())) {
    if (entry->d_name[0] == '.') continue;
    const std::string path = dir + "/" + entry->d_name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!seen.emplace(st.st_dev, st.st_ino).second) continue;
    add_file(list, path);
  }
}

// Every authority of the file and of the directories (SSL_CERT_DIR may list several, separated
// by colons), in one list of trust anchors.
TrustList read_anchors(const TlsFiles& files) {
  gnutls_x509_trust_list_t raw = nullptr;
  if (gnutls_x509_trust_list_init(&raw, 0) < 0) return TrustList();
  TrustList list(raw);
  add_file(list.get(), files.ca_file);
  std::string_view dirs = files.ca_path;
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty()) add_directory(list.get(), std::string(dir));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  return list;
}

// The server's certificates in GnuTLS's form, leaf first; false when one does not read.
bool import_chain(GTlsCertificate* chain, std::vector<Certificate>& out) {
  for (GTlsCertificate* item = chain; item != nullptr; item = g_tls_certificate_get_issuer(item)) {
    if (out.size() == kLongestChain) return false;
    GByteArray* raw = nullptr;
    g_object_get(item, "certificate", &raw, nullptr);
    ByteArrayPtr der(raw);
    gnutls_x509_crt_t crt = nullptr;
    if (!der || gnutls_x509_crt_init(&crt) < 0) return false;
    out.emplace_back(crt);
    gnutls_datum_t data{der->data, der->len};
    if (gnutls_x509_crt_import(crt, &data, GNUTLS_X509_FMT_DER) < 0) return false;
  }
  return !out.empty();
}

// GnuTLS's verdict in GLib's terms; anything it finds that has no name of its own here is a
// generic error, so that no verdict but a clean one reads as trusted.
GTlsCertificateFlags flags_of(unsigned status) {
  static constexpr std::pair<unsigned, GTlsCertificateFlags> kNamed[] = {
      {GNUTLS_CERT_SIGNER_NOT_FOUND | GNUTLS_CERT_SIGNER_NOT_CA, G_TLS_CERTIFICATE_UNKNOWN_CA},
      {GNUTLS_CERT_NOT_ACTIVATED, G_TLS_CERTIFICATE_NOT_ACTIVATED},
      {GNUTLS_CERT_EXPIRED, G_TLS_CERTIFICATE_EXPIRED},
      {GNUTLS_CERT_REVOKED, G_TLS_CERTIFICATE_REVOKED},
      {GNUTLS_CERT_INSECURE_ALGORITHM, G_TLS_CERTIFICATE_INSECURE},
  };
  unsigned rest = status & ~unsigned(GNUTLS_CERT_INVALID);
  unsigned flags = 0;
  for (const auto& [bits, flag] : kNamed) {
    if ((rest & bits) == 0) continue;
    rest &= ~bits;
    flags |= flag;
  }
  if (rest != 0 || (status != 0 && flags == 0)) flags |= G_TLS_CERTIFICATE_GENERIC_ERROR;
  return static_cast<GTlsCertificateFlags>(flags);
}

struct Anchors {
  TlsFiles files;
  std::once_flag once;
  TrustList trust;

  void load() {
    std::call_once(once, [this] { trust = read_anchors(files); });
  }

  // GnuTLS builds the path from the server's chain to one of the anchors and checks every
  // signature, the validity dates, the authorities' constraints and that the certificates may
  // serve a TLS server; GLib checks the name. Without a path to an anchor the chain is
  // refused, whatever it claims.
  GTlsCertificateFlags verify(GTlsCertificate* chain, GSocketConnectable* identity) {
    load();  // read already, unless the database was made some other way
    unsigned flags = G_TLS_CERTIFICATE_GENERIC_ERROR;
    std::vector<Certificate> certificates;
    if (trust && import_chain(chain, certificates)) {
      std::vector<gnutls_x509_crt_t> list;
      for (const auto& certificate : certificates) list.push_back(certificate.get());
      gnutls_typed_vdata_st purpose{};
      purpose.type = GNUTLS_DT_KEY_PURPOSE_OID;
      purpose.data = reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER));
      unsigned status = 0;
      if (gnutls_x509_trust_list_verify_crt2(trust.get(), list.data(),
                                             static_cast<unsigned>(list.size()), &purpose, 1, 0,
                                             &status, nullptr) >= 0) {
        flags = flags_of(status);
      }
    }
    if (identity != nullptr) flags |= g_tls_certificate_verify(chain, identity, nullptr);
    return static_cast<GTlsCertificateFlags>(flags);
  }
};

}  // namespace

TlsFiles TlsFiles::from_environment() {
  TlsFiles files;
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  // Set but empty names nothing (as in OpenSSL): only an absent variable means the default.
  if (file != nullptr) files.ca_file = file;
  if (dir != nullptr) files.ca_path = dir;
  return files;
}

}  // namespace platform::updater

// The GObject type, in C linkage as GObject expects.
extern "C" {

struct PlatformUpdaterTlsDatabase {
  GTlsDatabase parent;
  platform::updater::Anchors* anchors;
};
struct PlatformUpdaterTlsDatabaseClass {
  GTlsDatabaseClass parent_class;
};

G_DEFINE_TYPE(PlatformUpdaterTlsDatabase, platform_updater_tls_database, G_TYPE_TLS_DATABASE)

static GTlsCertificateFlags platform_updater_tls_database_verify_chain(
    GTlsDatabase* self, GTlsCertificate* chain, const gchar*, GSocketConnectable* identity,
    GTlsInteraction*, GTlsDatabaseVerifyFlags, GCancellable*, GError**) noexcept {
  try {
    return reinterpret_cast<PlatformUpdaterTlsDatabase*>(self)->anchors->verify(chain, identity);
  } catch (...) {
    return G_TLS_CERTIFICATE_GENERIC_ERROR;
  }
}

// Nothing is looked up by issuer: the server sends its chain, and verify_chain finds the
// path to an authority itself.
static GTlsCertificate* platform_updater_tls_database_lookup_issuer(GTlsDatabase*, GTlsCertificate*,
                                                                    GTlsInteraction*,
                                                                    GTlsDatabaseLookupFlags,
                                                                    GCancellable*,
                                                                    GError**) noexcept {
  return nullptr;
}

static GList* platform_updater_tls_database_lookup_issued_by(GTlsDatabase*, GByteArray*,
                                                             GTlsInteraction*,
                                                             GTlsDatabaseLookupFlags, GCancellable*,
                                                             GError**) noexcept {
  return nullptr;
}

static void platform_updater_tls_database_finalize(GObject* object) noexcept {
  delete reinterpret_cast<PlatformUpdaterTlsDatabase*>(object)->anchors;
  G_OBJECT_CLASS(platform_updater_tls_database_parent_class)->finalize(object);
}

static void platform_updater_tls_database_class_init(PlatformUpdaterTlsDatabaseClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = platform_updater_tls_database_finalize;
  auto* database = G_TLS_DATABASE_CLASS(klass);
  database->verify_chain = platform_updater_tls_database_verify_chain;
  database->lookup_certificate_issuer = platform_updater_tls_database_lookup_issuer;
  database->lookup_certificates_issued_by = platform_updater_tls_database_lookup_issued_by;
}

static void platform_updater_tls_database_init(PlatformUpdaterTlsDatabase* self) {
  self->anchors = new platform::updater::Anchors();
}

}  // extern "C"

namespace platform::updater {

void load_tls_database(const TlsFiles& files, GCancellable* cancellable,
                       std::function<void(GObjectPtr<GTlsDatabase>)> done) {
  auto* object = static_cast<PlatformUpdaterTlsDatabase*>(
      g_object_new(platform_updater_tls_database_get_type(), nullptr));
  object->anchors->files = files;
  auto database = GObjectPtr<GTlsDatabase>::adopt(G_TLS_DATABASE(object));
  auto loaded = on_ready([database, done = std::move(done)](GObject*, GAsyncResult* result) {
    GError* raw = nullptr;
    const bool ok = g_task_propagate_boolean(G_TASK(result), &raw);
    GErrorPtr error(raw);
    done(ok ? database : nullptr);
  });
  auto task = GObjectPtr<GTask>::adopt(
      g_task_new(database.get(), cancellable, loaded.function, loaded.data));
  g_task_run_in_thread(task.get(), [](GTask* t, gpointer source, gpointer, GCancellable*) noexcept {
    try {
      reinterpret_cast<PlatformUpdaterTlsDatabase*>(source)->anchors->load();
    } catch (...) {
      // What could be read serves; a chain nothing vouches for is refused as usual.
    }
    g_task_return_boolean(t, TRUE);
  });
}

}  // namespace platform::updater
