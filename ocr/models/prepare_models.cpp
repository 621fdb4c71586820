// Prepares the recognition models folder at build time: each shipped model
// optimized once for ONNX Runtime and saved (the helper then loads it without
// optimizing: a third of the time), the key list, and the manifest that the
// helper checks every file against (name, size, CRC-32).
//
//   tarnwick-ocr-prepare-models DETECTOR RECOGNIZER KEYS OUTPUT_DIR
//
// The optimizations saved are the ones that hold on any x86-64 processor
// (fusions of operators); those that depend on the processor's vector width
// are left out.
#include <onnxruntime_cxx_api.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), {}};
}

void optimize(Ort::Env& env, const fs::path& from, const fs::path& to) {
  Ort::SessionOptions options;
  options.SetIntraOpNumThreads(1);
  options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_EXTENDED);
  options.SetOptimizedModelFilePath(to.c_str());
  Ort::Session session(env, from.c_str(), options);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s DETECTOR RECOGNIZER KEYS OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  try {
    const fs::path out = argv[4];
    fs::create_directories(out);
    // ONNX Runtime's release collects usage data unless told not to before
    // its first use; a build writes nothing into the builder's home.
    ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
    Ort::Env env(ORT_LOGGING_LEVEL_ERROR, "prepare-models");
    optimize(env, argv[1], out / "detector.onnx");
    optimize(env, argv[2], out / "recognizer.onnx");
    fs::copy_file(argv[3], out / "keys.txt", fs::copy_options::overwrite_existing);
    std::ofstream manifest(out / "manifest.txt", std::ios::trunc);
    for (const char* name : {"detector.onnx", "recognizer.onnx", "keys.txt"}) {
      const std::string bytes = contentsOf(out / name);
      char crc[16];
      std::snprintf(crc, sizeof crc, "%08lx",
                    crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
      manifest << name << ' ' << bytes.size() << ' ' << crc << '\n';
    }
    if (!manifest.flush()) throw std::runtime_error("cannot write the manifest");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
