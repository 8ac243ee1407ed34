#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The message catalogue: texts shown to the user are written in the code as English message
// ids and translated through a GNU .mo catalogue built into the executable (resource type
// "GMO", name "ID_GMO_" followed by the domain). Every translation is converted once, when
// its domain loads, to the system code page.
//
// Domains are loaded and selected on the main thread at start-up; translate may then be called
// from any thread (each thread has its own ring of untranslated ids).
namespace kelp {

class MessageCatalog {
public:
    // Loads the built-in catalogue of the domain. True when the domain is already loaded or
    // has just been loaded; false when the resource is missing, has 27 bytes or fewer, or
    // does not start with the little-endian .mo magic.
    static bool loadDomain(const std::string& domain);

    // Loads a domain from catalogue bytes, used in place: they must stay valid for as long as
    // the domain is loaded (the built-in resources always do).
    static bool loadDomainFromMemory(const std::string& domain,
                                     std::span<const std::uint8_t> bytes);
    // Same, keeping its own copy of the bytes.
    static bool loadDomainFromMemory(const std::string& domain, std::vector<std::uint8_t> bytes);

    // Makes a loaded domain the current one; an unknown domain leaves the current one as it is.
    static void selectDomain(const std::string& domain);

    // The translation of the id in the system code page, or the id itself when the current
    // domain has no translation (or there is no current domain); null for a null id.
    // A translation stays valid while its domain is loaded; a returned id until 16 further
    // untranslated ids have been asked for.
    static const char* translate(const char* messageId);

    // The language of the current domain's texts, as its header names it ("Language", for
    // example "ja"); empty without a current domain or such a field.
    static std::string language();

    // Forgets every domain, the current domain and the calling thread's ring of untranslated ids.
    static void resetForTesting();
};

} // namespace kelp
