// Copyright Tolvaro. The certificates an update request trusts: a file and a directory, as
// SSL_CERT_FILE and SSL_CERT_DIR name them.
#define G_LOG_DOMAIN "platform-updater"

#include "platform/updater/tls_database.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/base/gasync.h"

namespace platform::updater {
namespace {

// An authority with its subject's name, read once so that a verification compares texts only.
struct Anchor {
  std::string subject;
  GObjectPtr<GTlsCertificate> certificate;
};
using Certificates = std::vector<Anchor>;

std::string subject_of(GTlsCertificate* certificate) {
  GFreePtr<char> name(g_tls_certificate_get_subject_name(certificate));
  return name ? name.get() : "";
}

// Every certificate of a PEM file; none when it cannot be read.
void read_certificates(const std::string& path, Certificates& into) {
  GList* list = g_tls_certificate_list_new_from_file(path.c_str(), nullptr);
  for (GList* item = list; item != nullptr; item = item->next) {
    auto certificate = GObjectPtr<GTlsCertificate>::adopt(G_TLS_CERTIFICATE(item->data));
    into.push_back({subject_of(certificate.get()), std::move(certificate)});
  }
  g_list_free(list);
}

// The certificates of every regular file in `dir`, each file once (a hashed directory links
// several names to one file).
Certificates read_directory(const std::string& dir) {
  Certificates out;
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), &::closedir);
  if (!handle) return out;
  std::set<std::pair<dev_t, ino_t>> seen;
  while (const dirent* entry = ::readdir(handle.get())) {
    if (entry->d_name[0] == '.') continue;
    const std::string path = dir + "/" + entry->d_name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!seen.emplace(st.st_dev, st.st_ino).second) continue;
    read_certificates(path, out);
  }
  return out;
}

// The flags of a verification against the first of `anchors` that can have issued the chain's
// last certificate, or nothing when none of them can.
std::optional<GTlsCertificateFlags> verify_against(const Certificates& anchors,
                                                   GTlsCertificate* chain,
                                                   GSocketConnectable* identity) {
  GTlsCertificate* top = chain;
  while (GTlsCertificate* issuer = g_tls_certificate_get_issuer(top)) top = issuer;
  GFreePtr<char> issuer_name(g_tls_certificate_get_issuer_name(top));
  if (!issuer_name) return std::nullopt;
  std::optional<GTlsCertificateFlags> found;
  for (const auto& anchor : anchors) {
    if (anchor.subject != issuer_name.get()) continue;
    auto flags = g_tls_certificate_verify(chain, identity, anchor.certificate.get());
    if (flags == 0) return flags;
    if (!found) found = flags;
  }
  return found;
}

struct Anchors {
  TlsFiles files;
  std::once_flag file_once, dir_once;
  Certificates from_file, from_dir;

  void load() {
    std::call_once(file_once, [this] { read_certificates(files.ca_file, from_file); });
    std::call_once(dir_once, [this] { from_dir = read_directory(files.ca_path); });
  }

  GTlsCertificateFlags verify(GTlsCertificate* chain, GSocketConnectable* identity) {
    load();  // read already, unless the database was made some other way
    auto flags = verify_against(from_file, chain, identity);
    if (flags && *flags == 0) return *flags;
    auto by_dir = verify_against(from_dir, chain, identity);
    if (by_dir && (*by_dir == 0 || !flags)) return *by_dir;
    if (flags) return *flags;
    // No authority we trust issued it: the backend adds what else is wrong (the name, say).
    return static_cast<GTlsCertificateFlags>(G_TLS_CERTIFICATE_UNKNOWN_CA |
                                             g_tls_certificate_verify(chain, identity, nullptr));
  }
};

}  // namespace

TlsFiles TlsFiles::from_environment() {
  TlsFiles files;
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  if (file != nullptr && *file != '\0') files.ca_file = file;
  if (dir != nullptr && *dir != '\0') files.ca_path = dir;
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
// authority itself.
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
