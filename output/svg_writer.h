#pragma once
// A small writer of SVG documents: nested elements with attributes and
// text, every attribute value and text escaped for XML.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qalt::output {

// `text` made safe as XML character data or an attribute value: & < > " '
// as entities; bytes that are not well-formed UTF-8, and characters XML 1.0
// does not allow (controls other than tab, LF and CR, U+FFFE, U+FFFF), as
// U+FFFD.
std::string XmlEscaped(std::string_view text);

class SvgWriter {
 public:
  using Attributes = std::initializer_list<std::pair<std::string_view, std::string>>;

  // Starts the document with its root element of the given size in pixels.
  SvgWriter(int width, int height);

  void Open(std::string_view name, Attributes attributes = {});
  // Closes the element opened last.
  void Close();
  // <name attributes/>
  void Empty(std::string_view name, Attributes attributes);
  // <name attributes>text</name>
  void Text(std::string_view name, Attributes attributes, std::string_view text);

  // Closes every element still open, the root too, and returns the document.
  std::string Finish();

 private:
  void StartTag(std::string_view name, Attributes attributes);

  std::string document_;
  std::vector<std::string> open_;
};

}  // namespace qalt::output
