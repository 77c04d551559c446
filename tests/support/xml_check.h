// A small XML well-formedness check for the charts the tests read: one root element, tags that
// nest and close, quoted and unique attributes, and only the predefined or numeric entities.
// No DTD, no CDATA, no processing instruction other than the declaration at the start.
#pragma once

#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn::testing {

// The first fault of `doc` with its offset, or none when it is well formed.
inline std::optional<std::string> xml_fault(std::string_view doc) {
  // The single read position. The helpers that consume text move it, and fault() reports it, so a
  // message carries the offset where reading stopped.
  std::size_t i = 0;
  const auto fault = [&](const std::string& what) {
    return std::optional<std::string>(what + " at offset " + std::to_string(i));
  };
  // The cast is needed because isalpha is undefined for a negative char, which bytes above 127 are
  // where char is signed.
  const auto name_start = [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':';
  };
  const auto name_char = [&](char c) {
    return name_start(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
  };
  // Gives an empty string and leaves i in place when no name starts here; the callers turn that
  // into a fault.
  const auto read_name = [&]() {
    const std::size_t from = i;
    if (i < doc.size() && name_start(doc[i])) {
      while (i < doc.size() && name_char(doc[i])) ++i;
    }
    return std::string(doc.substr(from, i - from));
  };
  const auto skip_space = [&]() {
    while (i < doc.size() && std::isspace(static_cast<unsigned char>(doc[i]))) ++i;
  };
  // An entity reference at doc[i] == '&'.
  const auto entity = [&]() {
    // The body runs to the next ';' however far away, so a bare '&' in ordinary text yields a body
    // that matches nothing.
    const std::size_t end = doc.find(';', i);
    if (end == std::string_view::npos) return false;
    const std::string_view body = doc.substr(i + 1, end - i - 1);
    bool ok = body == "amp" || body == "lt" || body == "gt" || body == "quot" || body == "apos";
    // For "&#x41;" the body is "#x41", hex is true and the digits are "41"; for "&#65;" they are
    // "65". "&#x;" leaves no digits and is refused.
    if (!ok && body.size() > 1 && body[0] == '#') {
      const bool hex = body[1] == 'x';
      const std::string_view digits = body.substr(hex ? 2 : 1);
      ok = !digits.empty();
      for (const char c : digits) {
        ok = ok && (hex ? std::isxdigit(static_cast<unsigned char>(c))
                        : std::isdigit(static_cast<unsigned char>(c)));
      }
    }
    // On failure i stays on the '&', so the fault points at the entity itself.
    if (ok) i = end + 1;
    return ok;
  };

  // Accepted at offset 0 only; further on, the '?' fails as a tag name.
  if (doc.substr(0, 5) == "<?xml") {
    const std::size_t end = doc.find("?>");
    if (end == std::string_view::npos) return fault("unclosed declaration");
    i = end + 2;
  }
  // Names of the elements not yet closed, innermost last.
  std::vector<std::string> open;
  bool root_seen = false;
  while (true) {
    // Space around the root element is skipped, so a final newline ends the loop cleanly; inside
    // an element it is content.
    if (open.empty()) skip_space();
    if (i >= doc.size()) break;
    if (doc[i] != '<') {
      if (open.empty()) return fault("text outside the root element");
      if (doc[i] == '&') {
        if (!entity()) return fault("bad entity");
      } else {
        ++i;
      }
      continue;
    }
    if (doc.substr(i, 4) == "<!--") {
      // The search starts behind the opening mark, so "<!-->" does not close itself.
      const std::size_t end = doc.find("-->", i + 4);
      if (end == std::string_view::npos) return fault("unclosed comment");
      i = end + 3;
      continue;
    }
    ++i;
    if (i < doc.size() && doc[i] == '/') {
      ++i;
      const std::string name = read_name();
      skip_space();
      if (i >= doc.size() || doc[i] != '>') return fault("bad end tag");
      // For "<a><b></a>" the stack holds a, b when "</a>" comes; its top is b, so the tag is a
      // fault.
      if (open.empty() || open.back() != name) return fault("end tag </" + name + "> unmatched");
      open.pop_back();
      ++i;
      continue;
    }
    if (open.empty() && root_seen) return fault("a second root element");
    const std::string name = read_name();
    if (name.empty()) return fault("bad tag name");
    std::set<std::string> attributes;
    while (true) {
      const std::size_t before = i;
      skip_space();
      if (i >= doc.size()) return fault("unclosed tag <" + name + ">");
      if (doc[i] == '>' || doc.substr(i, 2) == "/>") break;
      // After a value, i is just behind the closing quote, so a="1"b="2" is caught here because no
      // space was skipped.
      if (i == before) return fault("no space before an attribute");
      const std::string attribute = read_name();
      if (attribute.empty()) return fault("bad attribute name");
      if (!attributes.insert(attribute).second) return fault("repeated attribute " + attribute);
      skip_space();
      if (i >= doc.size() || doc[i] != '=') return fault("attribute without a value");
      ++i;
      skip_space();
      if (i >= doc.size() || (doc[i] != '"' && doc[i] != '\'')) return fault("unquoted value");
      // Remembering which quote opened the value lets the other kind appear inside it.
      const char quote = doc[i++];
      while (i < doc.size() && doc[i] != quote) {
        if (doc[i] == '<') return fault("< in an attribute value");
        if (doc[i] == '&') {
          if (!entity()) return fault("bad entity");
        } else {
          ++i;
        }
      }
      if (i >= doc.size()) return fault("unclosed attribute value");
      ++i;
    }
    root_seen = true;
    // The attribute loop stopped on '>' or "/>". A self-closed element is not pushed, so "<a/>"
    // alone is a complete document.
    if (doc[i] == '/') {
      i += 2;
    } else {
      open.push_back(name);
      ++i;
    }
  }
  if (!open.empty()) return fault("<" + open.back() + "> not closed");
  // An empty document, or one with only comments, ends here.
  if (!root_seen) return fault("no root element");
  return std::nullopt;
}

}  // namespace halvorn::testing
