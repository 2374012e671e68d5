#pragma once

class Store;
class Vault;

// The sample product structure of `--seed demo`: the users "demo" and "multi", five product
// assemblies with four sub-assemblies each, ten parts per sub-assembly and their drawings
// (300 objects), with a generated file for every object in the vault.
class DemoSeed {
public:
    static void load(Store& store, Vault& vault);
    static void loadUsers(Store& store);
};
