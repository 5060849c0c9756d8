#pragma once

// Everything the framework offers.
#include "velm/BloomFilter.hpp"
#include "velm/Collections.hpp"
#include "velm/Errors.hpp"
#include "velm/Memory.hpp"
#include "velm/Model.hpp"
#include "velm/ModelElement.hpp"
#include "velm/ProxyId.hpp"
#include "velm/Query.hpp"
#include "velm/Value.hpp"
#include "velm/meta/Meta.hpp"
#include "velm/meta/Registry.hpp"
