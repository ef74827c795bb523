"""Compares a compiled module with the type stub (.pyi) installed beside it.

The stub must declare exactly the module's public names, and every function, method
and property with the parameters (names, kinds, defaults) and types of the first line
of its pybind11 docstring. A stub may say more than pybind11 can: a type where the
binding writes object, element types where it writes a bare dict or list, and "..."
for a default that differs between the classes sharing a stub base class. Class
attributes that are data are compared by name.
"""

import ast
import pathlib
import re

# What pybind11 writes for a value it converts by hand; the stub may narrow it.
OPEN_TYPES = {"object": r".+", "dict": r"dict(\[.+\])?", "list": r"list(\[.+\])?"}


def stub_mismatches(module):
    """The differences between the module and its stub, as readable lines (none when they agree)."""
    stub = ast.parse(pathlib.Path(module.__file__).with_name(module.__name__.rpartition(".")[2] + ".pyi").read_text())
    names_problem = _compare("public names", sorted(_stub_names(stub)), sorted(_module_names(module)))
    stub_functions, module_functions = _stub_functions(stub), _module_functions(module)
    problems = [names_problem] if names_problem else []
    if stub_functions.keys() != module_functions.keys():
        return problems + [_compare("functions", sorted(stub_functions), sorted(module_functions))]
    for key, compiled in module_functions.items():
        if key[2] == "data":
            continue
        declared = _signature(stub_functions[key], is_stub=True)
        binding = _signature(compiled, is_stub=False, module=module.__name__)
        if not _agrees(declared, binding):
            problems.append(f"{key}:\n  stub:    {declared}\n  binding: {binding}")
    return problems


def _compare(what, stub, module):
    return None if stub == module else f"{what}: the stub has {stub}, the module {module}"


def _stub_names(stub):
    names = {node.name for node in stub.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    names |= {node.target.id for node in stub.body
              if isinstance(node, ast.AnnAssign) and ast.unparse(node.annotation) != "TypeAlias"}
    return {name for name in names if not name.startswith("_")}


def _module_names(module):
    return {name for name in vars(module) if not name.startswith("_")}


def _role(function):
    decorators = [ast.unparse(d) for d in function.decorator_list]
    return "setter" if any(d.endswith(".setter") for d in decorators) else ""


def _stub_functions(stub):
    """{(class name or "", member, role): FunctionDef} of the public classes (members
    of the stub's own base classes included) and the module's functions."""
    classes = {node.name: node for node in stub.body if isinstance(node, ast.ClassDef)}

    def members(cls):
        found = {}
        for base in cls.bases:
            if ast.unparse(base) in classes:
                found.update(members(classes[ast.unparse(base)]))
        found.update({(node.name, _role(node)): node for node in cls.body if isinstance(node, ast.FunctionDef)})
        # Class attributes that are data: compared by name only (pybind11 writes no type for them).
        found.update({(node.target.id, "data"): node for node in cls.body if isinstance(node, ast.AnnAssign)})
        return found

    functions = {("", node.name, ""): node for node in stub.body if isinstance(node, ast.FunctionDef)}
    for name, cls in classes.items():
        if not name.startswith("_"):
            functions.update({(name, member, role): node for (member, role), node in members(cls).items()})
    return functions


def _module_functions(module):
    """{(class name or "", member, role): the FunctionDef of the pybind11 docstring's first line}."""
    functions = {}
    for name, value in vars(module).items():
        if name.startswith("_"):
            continue
        if not isinstance(value, type):
            if callable(value):
                functions["", name, ""] = _parsed(name, value.__doc__)
            continue
        for member, attribute in vars(value).items():
            if member.startswith("_") and member != "__init__":
                continue
            if isinstance(attribute, property):
                # Property functions carry no name of their own: their docstrings start at "(".
                functions[name, member, ""] = _parsed(member, attribute.fget.__doc__)
                if attribute.fset is not None:
                    functions[name, member, "setter"] = _parsed(member, attribute.fset.__doc__)
            elif not callable(attribute):
                functions[name, member, "data"] = None
            else:
                functions[name, member, ""] = _parsed(member, getattr(value, member).__doc__)
    return functions


def _parsed(name, doc):
    """The FunctionDef of a pybind11 signature line, named name."""
    line = doc.strip().splitlines()[0]
    return ast.parse(f"def {name}{line[line.index('('):]}: ...").body[0]


def _signature(function, *, is_stub, module=None):
    """(parameters as (name, kind, default, type), return type), the instance parameter left out."""
    arguments = function.args
    kinds = [(arg, "positional") for arg in arguments.posonlyargs + arguments.args]
    kinds += [(arg, "keyword") for arg in arguments.kwonlyargs]
    defaults = [None] * (len(arguments.posonlyargs + arguments.args) - len(arguments.defaults))
    defaults += [ast.unparse(d) for d in arguments.defaults]
    defaults += [None if d is None else ast.unparse(d) for d in arguments.kw_defaults]
    parameters = [(arg.arg, kind, default, _type(arg.annotation, module))
                  for (arg, kind), default in zip(kinds, defaults)]
    static = any(ast.unparse(d) == "staticmethod" for d in function.decorator_list)
    if parameters and parameters[0][0] in ("self", "arg0") and not static:
        parameters = parameters[1:]
    return parameters, _type(function.returns, module)


def _type(annotation, module):
    if annotation is None:
        return None
    text = ast.unparse(annotation)
    if module is not None:
        text = text.replace(module + ".", "")
    return re.sub(r"\bNDArray\[", "numpy.ndarray[", text)


def _agrees(declared, binding):
    (stub_parameters, stub_returns), (module_parameters, module_returns) = declared, binding
    if len(stub_parameters) != len(module_parameters) or not _type_agrees(stub_returns, module_returns):
        return False
    for (name, kind, default, declared_type), (module_name, module_kind, module_default, module_type) in zip(
            stub_parameters, module_parameters):
        if (name, kind) != (module_name, module_kind) or not _type_agrees(declared_type, module_type):
            return False
        if default != module_default and not (default == "..." and module_default is not None):
            return False
    return True


def _type_agrees(stub_type, module_type):
    """Whether the stub's type is the binding's, or narrows one the binding leaves open."""
    pattern = OPEN_TYPES.get(module_type, re.escape(module_type or ""))
    return re.fullmatch(pattern, stub_type or "") is not None
