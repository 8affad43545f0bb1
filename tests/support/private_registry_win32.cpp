/*
 * Clears the test key tree at both ends of the object's lifetime.
 */
#include "platform/registry.h"
#include "tests/support/private_registry.h"

PrivateRegistry::PrivateRegistry() { platform::RegistryDeleteTree(kTestRoot); }
PrivateRegistry::~PrivateRegistry() { platform::RegistryDeleteTree(kTestRoot); }
