#pragma once

#include "ui/widgets/layoutproperty.h"
#include "ui/widgets/stylerules.h"

#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelp::io {
class InputStream;
}

// The style-sheet language: rules that select widgets by type name, "#"id and "."class, with
// blocks of named property values, scoped constants and typed objects made by a factory.
namespace kelp::rux::rssl {

// Property name to value, names compared byte by byte.
using PropertyMap = kelp::rux::StyleProperties;

// What stops a parse: the first problem, with the line and column of the token at fault.
struct ParseError {
    std::string message;
    std::int32_t column = 0;
    std::int32_t line = 0;
};

// Makes the typed objects that a sheet writes as a type name and a block of properties.
class ParserObjectFactory {
public:
    virtual ~ParserObjectFactory() = default;
    // Stores the new object in out and returns true; false leaves out untouched.
    virtual bool createObject(const std::string& typeName, const PropertyMap& properties,
                              std::any& out) = 0;
};

// One step of a selector chain; empty strings where a part is absent.
struct SelectorStep {
    std::string typeName;
    std::string id;
    std::string className;
    friend bool operator==(const SelectorStep&, const SelectorStep&) = default;
};

inline constexpr std::int32_t kCombinatorChild = 0;
inline constexpr std::int32_t kCombinatorDescendant = 1;

// Receives each rule as soon as its property block is closed, in the order of the sheet:
// the steps leftmost first, one combinator fewer than steps.
class RuleSink {
public:
    virtual ~RuleSink() = default;
    virtual void addRule(std::vector<SelectorStep> steps, std::vector<std::int32_t> combinators,
                         PropertyMap properties) = 0;
};

// Blocks and object values nested deeper than this stop the parse as a syntax error.
inline constexpr int kMaxNesting = 64;

// Parses the whole stream into the sink; true when the sheet ended without error. On an error
// the error record, when given, receives it; rules read before it stay in the sink. Failures of
// the stream and of memory are not parse errors: they pass to the caller.
bool parse(ParserObjectFactory& factory, ParseError* error, kelp::io::InputStream& in,
           RuleSink& sink);
// The same, handing the rules to the style-rule registry.
bool parse(ParserObjectFactory& factory, ParseError* error, kelp::io::InputStream& in,
           kelp::rux::StyleRuleRegistry& registry);

} // namespace kelp::rux::rssl
