#pragma once

#include <cstddef>

namespace velm {

class ElementImpl;
class ModelElement;
class Model;
class Transaction;
class Value;
class ValueMeta;
class ProxyId;
class AbstractOwnedCollection;
class ReferenceCollection;
class GenericCollectionInterface;
class GenericSequenceInterface;
class GenericPrimitiveInterface;
class SaturatedBloomFilter;

namespace meta {
class Element;
class Package;
class Type;
class StructuredType;
class Class;
class PrimitiveType;
class Enum;
class EnumLiteral;
class TypedElement;
class Property;
class Operation;
class Argument;
class MetaRegistry;
class PropertySerializerRegistry;
class PropertySerializer;
class AbstractMethodInvoker;
class AbstractMetaPackage;
} // namespace meta

namespace query {
class AbstractQuery;
}

// The kind of a value: 0 no value, 1 single, 2 sequence, 3 set. Properties are created with 1
// (single-valued), 2 (ordered many-valued) or 4 (unordered many-valued).
using ValueFlags = int;

} // namespace velm
