/*
 * Loads a whole ELF file into memory and finds a section by name through the section header table,
 * copying each header out behind one bounds check, so a truncated file gives no result.
 */
#include "testing/elf_section.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace tarnwick::speech::testing {
namespace {

template <typename T>
bool readAt(const std::string& file, uint64_t offset, T& into) {
  // Testing the offset first keeps the subtraction from wrapping: in a 100-byte file a 64-byte
  // header at offset 40 has 60 bytes left and is refused.
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(&into, file.data() + offset, sizeof(T));
  return true;
}

}  // namespace

std::optional<std::string> readElfSection(const std::string& path, const std::string& name) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return std::nullopt;
  std::stringstream bytes;
  bytes << stream.rdbuf();
  const std::string file = bytes.str();

  Elf64_Ehdr header;
  if (!readAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
    return std::nullopt;
  }
  auto sectionHeader = [&](unsigned index, Elf64_Shdr& into) {
    return readAt(file, header.e_shoff + uint64_t{index} * header.e_shentsize, into);
  };
  Elf64_Shdr names;
  if (!sectionHeader(header.e_shstrndx, names)) return std::nullopt;
  for (unsigned index = 0; index < header.e_shnum; ++index) {
    Elf64_Shdr section;
    if (!sectionHeader(index, section)) return std::nullopt;
    // sh_name is an offset into the section-name string table, where the name runs to its NUL
    // byte.
    uint64_t nameOffset = names.sh_offset + section.sh_name;
    if (nameOffset >= file.size()) continue;
    if (std::string(file.c_str() + nameOffset) != name) continue;
    // An SHT_NOBITS section occupies no bytes in the file, so it has no content to return.
    if (section.sh_type == SHT_NOBITS || section.sh_offset > file.size() ||
        file.size() - section.sh_offset < section.sh_size) {
      return std::nullopt;
    }
    return file.substr(section.sh_offset, section.sh_size);
  }
  return std::nullopt;
}

}  // namespace tarnwick::speech::testing
