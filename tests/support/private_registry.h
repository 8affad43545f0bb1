// Keeps tests away from the user's own settings. On systems whose registry is a file, a private
// store is set up in a fresh temporary folder (through XDG_CONFIG_HOME) and removed afterwards;
// on Windows, where the tests run in a temporary Wine prefix, the keys below kTestRoot are
// deleted before and after.
#pragma once

#include <string>

class PrivateRegistry {
 public:
  static constexpr const char* kTestRoot = "Software\\rawconv-test";

  PrivateRegistry();
  ~PrivateRegistry();
  PrivateRegistry(const PrivateRegistry&) = delete;
  PrivateRegistry& operator=(const PrivateRegistry&) = delete;

  // The folder of the private store; empty where the registry is the system's.
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
};
