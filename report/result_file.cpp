#include "report/result_file.h"

#include "core/cp1251.h"
#include "core/error.h"

namespace qalt {

std::string ResultFileBytes(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  std::string bytes;
  bytes.reserve(size);  // never more than the UTF-8 text: each character takes one byte
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (const auto bad = AppendCp1251(lines[k], bytes)) {
      throw Error(ErrorKind::Unencodable, "Line " + std::to_string(k + 1) + " holds " +
                                              DescribeCharacter(bad->codePoint) +
                                              ", which Windows-1251 cannot hold");
    }
    bytes += "\r\n";
  }
  return bytes;
}

}  // namespace qalt
