/*
 * Converts engine paths to native UTF-8 paths and, when the result does not exist, replaces each
 * missing component with an on-disk name that matches it case-insensitively. Matches come from a
 * process-wide DirectoryCache that maps each listed directory to its names grouped by folded name;
 * a listing is re-read whenever a lookup in it fails, and its mutex guards every access.
 */
#include "platform/io/nativepath.h"

#include "platform/text/codepage.h"

#include <algorithm>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace kelp::io {

namespace {

// Folds only ASCII A-Z; bytes 0x80 and above stay as they are, so UTF-8 sequences are compared
// byte for byte.
std::string foldCase(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Folded name -> names as they are on disk, for each directory that was listed.
class DirectoryCache {
public:
    // The on-disk name in directory dir that matches name without regard to case, or "".
    std::string find(const std::string& dir, const std::string& name) {
        std::string folded = foldCase(name);
        std::lock_guard lock(mutex_);
        auto it = listings_.find(dir);
        if (it != listings_.end()) {
            // lookup checks that the name still exists, so a renamed or deleted entry is never
            // returned from the cache.
            std::string hit = lookup(it->second, dir, folded);
            if (!hit.empty()) {
                return hit;
            }
        }
        // Not listed yet, or the directory changed since: list it again.
        auto& listing = listings_[dir];
        listing = list(dir);
        std::string hit = lookup(listing, dir, folded);
        // The cap empties the whole cache rather than evicting one listing; hit is a copy, so it
        // outlives the clear.
        if (listings_.size() > kMaxDirectories) {
            listings_.clear();
        }
        return hit;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        listings_.clear();
    }

private:
    using Listing = std::map<std::string, std::vector<std::string>>;
    static constexpr std::size_t kMaxDirectories = 1024;

    static std::string lookup(const Listing& listing, const std::string& dir,
                              const std::string& folded) {
        auto it = listing.find(folded);
        if (it == listing.end()) {
            return {};
        }
        // Several on-disk names can fold to one key, e.g. "Save.dat" and "SAVE.DAT"; the first
        // that exists, in sorted byte order, wins.
        for (const auto& name : it->second) {
            if (exists((dir.empty() ? std::string(".") : dir) + "/" + name)) {
                return name;
            }
        }
        return {};
    }

    static Listing list(const std::string& dir) {
        Listing listing;
        std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()),
                                              ::closedir);
        // An unreadable directory is cached as empty, so every lookup in it fails and relists it.
        if (!d) {
            return listing;
        }
        while (const dirent* entry = ::readdir(d.get())) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            listing[foldCase(name)].push_back(std::move(name));
        }
        for (auto& [folded, names] : listing) {
            std::sort(names.begin(), names.end());
        }
        return listing;
    }

    std::mutex mutex_;
    std::unordered_map<std::string, Listing> listings_;
};

DirectoryCache& cache() {
    static DirectoryCache instance;
    return instance;
}

} // namespace

std::string toNativePath(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    // Separators first, skipping the second bytes of double-byte characters (which may be
    // 0x5C); "/" is never such a second byte. Then the code page.
    std::string separated(path);
    for (std::size_t i = 0; i < separated.size(); ++i) {
        auto c = static_cast<unsigned char>(separated[i]);
        if (isDbcsLeadByte(c) && i + 1 < separated.size()) {
            ++i;
        } else if (c == '\\') {
            separated[i] = '/';
        }
    }
    std::string native = acpToUtf8(separated);
    // An empty conversion result falls back to the separator-fixed bytes unchanged.
    if (native.empty()) {
        native = std::move(separated);
    }
    if (exists(native)) {
        return native;
    }

    // Walk the components, finding each missing one without regard to case.
    std::string resolved = native[0] == '/' ? "/" : "";
    std::size_t pos = 0;
    while (pos < native.size()) {
        std::size_t end = native.find('/', pos);
        if (end == std::string::npos) {
            end = native.size();
        }
        std::string component = native.substr(pos, end - pos);
        bool last = end >= native.size();
        pos = end + 1;
        if (component.empty()) {
            continue;
        }
        std::string dir = resolved;
        // dir is resolved without its trailing slash, except that the root stays "/"; e.g. "Data/"
        // gives "Data".
        if (!dir.empty() && dir.back() == '/' && dir.size() > 1) {
            dir.pop_back();
        }
        std::string candidate = resolved + component;
        // Existing components, "." and ".." are kept as written; only a missing component is
        // looked up.
        if (component != "." && component != ".." && !exists(candidate)) {
            std::string hit = cache().find(dir, component);
            if (hit.empty()) {
                // Nothing matches: keep the rest as written.
                resolved += native.substr(pos - component.size() - 1);
                return resolved;
            }
            candidate = resolved + hit;
        }
        resolved = candidate;
        if (!last) {
            resolved += '/';
        }
    }
    // Keeps a trailing slash of the input.
    if (native.back() == '/' && (resolved.empty() || resolved.back() != '/')) {
        resolved += '/';
    }
    return resolved;
}

void clearNativePathCache() {
    cache().clear();
}

} // namespace kelp::io
