#!/usr/bin/env python3
"""Converts the PP-OCRv4 detection and recognition graphs (ONNX) into forms
that OpenCV 4.6's DNN module reads.

OpenCV 4.6 refuses the graphs as exported in three places:
- Clip with its bounds as inputs (opset 11): the bounds become attributes.
- Reshape targets computed at run time from Shape nodes: with a fixed input
  shape every such subgraph folds into a Constant.
- 1-D constants added or multiplied on the last axis of 3-D tensors (the
  layer norms): OpenCV treats them as per channel on axis 1, so they are
  broadcast to the full static shape of the other operand.

    convert-models.py DETECTOR.onnx RECOGNIZER.onnx KEYS.txt OUT_DIR WIDTH...

writes OUT_DIR/detector.onnx, OUT_DIR/recognizer-WIDTH.onnx for each width
(the recognizer's input is 1x3x48xWIDTH), OUT_DIR/keys.txt, and
OUT_DIR/manifest.txt: each file's name, size and CRC-32, by which the helper
tells a damaged file from a good one.
"""

import os
import shutil
import sys
import zlib

import numpy as np
import onnx
from onnx import helper, numpy_helper, shape_inference


def constant_values(graph):
    values = {t.name: numpy_helper.to_array(t) for t in graph.initializer}
    for node in graph.node:
        if node.op_type == "Constant" and node.attribute[0].name == "value":
            values[node.output[0]] = numpy_helper.to_array(node.attribute[0].t)
    return values


def attributes(node):
    return {a.name: helper.get_attribute_value(a) for a in node.attribute}


def clip_bounds_as_attributes(graph):
    values = constant_values(graph)
    for node in graph.node:
        if node.op_type != "Clip" or len(node.input) == 1:
            continue
        bounds = {}
        for name, index in (("min", 1), ("max", 2)):
            if len(node.input) > index and node.input[index]:
                bounds[name] = float(values[node.input[index]])
        del node.input[1:]
        node.attribute.extend(helper.make_attribute(k, v) for k, v in bounds.items())


def static_shapes(model):
    inferred = shape_inference.infer_shapes(model)
    shapes = {}
    for info in list(inferred.graph.value_info) + list(inferred.graph.input) + list(inferred.graph.output):
        dims = info.type.tensor_type.shape.dim
        if dims and all(d.HasField("dim_value") for d in dims):
            shapes[info.name] = [d.dim_value for d in dims]
    return shapes


def evaluate(node, inputs):
    """The value of a shape-arithmetic node whose inputs are all known, or
    None for an operation that is not folded."""
    a = attributes(node)
    op = node.op_type
    if op == "Cast":
        return inputs[0].astype(onnx.mapping.TENSOR_TYPE_TO_NP_TYPE[a["to"]])
    if op == "Slice":
        data = inputs[0]
        if "starts" in a:
            starts, ends, axes = a["starts"], a["ends"], a.get("axes")
            steps = None
        else:
            starts, ends = inputs[1], inputs[2]
            axes = inputs[3] if len(inputs) > 3 else None
            steps = inputs[4] if len(inputs) > 4 else None
        axes = list(range(len(starts))) if axes is None else list(axes)
        index = [slice(None)] * data.ndim
        for i, axis in enumerate(axes):
            step = int(steps[i]) if steps is not None else 1
            index[axis] = slice(int(starts[i]), int(ends[i]), step)
        return data[tuple(index)]
    if op == "Concat":
        return np.concatenate(inputs, axis=a["axis"])
    if op == "Gather":
        return np.take(inputs[0], inputs[1], axis=a.get("axis", 0))
    if op == "Unsqueeze":
        axes = a["axes"] if "axes" in a else list(inputs[1])
        out = inputs[0]
        for axis in sorted(axes):
            out = np.expand_dims(out, axis)
        return out
    if op == "Squeeze":
        axes = a.get("axes") if "axes" in a else (list(inputs[1]) if len(inputs) > 1 else None)
        return np.squeeze(inputs[0], axis=tuple(axes) if axes is not None else None)
    arithmetic = {"Add": np.add, "Sub": np.subtract, "Mul": np.multiply}
    if op in arithmetic and inputs[0].dtype.kind == "i":
        return arithmetic[op](inputs[0], inputs[1]).astype(inputs[0].dtype)
    if op == "Div" and inputs[0].dtype.kind == "i":
        return (inputs[0] // inputs[1]).astype(inputs[0].dtype)
    return None


def fold_shape_arithmetic(model):
    """Replaces each node whose value is known at conversion time by a
    Constant; returns how many were replaced."""
    graph = model.graph
    values = constant_values(graph)
    shapes = static_shapes(model)
    folded = 0
    for i, node in enumerate(list(graph.node)):
        if node.op_type == "Constant":
            continue
        if node.op_type == "Shape":
            if node.input[0] not in shapes:
                continue
            value = np.array(shapes[node.input[0]], dtype=np.int64)
        else:
            if not all(name in values for name in node.input if name):
                continue
            value = evaluate(node, [values[name] for name in node.input if name])
            if value is None:
                continue
        value = np.asarray(value)
        constant = helper.make_node("Constant", [], [node.output[0]], name=node.name + ".folded",
                                    value=numpy_helper.from_array(value, node.output[0]))
        graph.node.remove(node)
        graph.node.insert(i, constant)
        values[node.output[0]] = value
        folded += 1
    return folded


def remove_unused(graph):
    used = {name for node in graph.node for name in node.input} | {o.name for o in graph.output}
    for node in [n for n in graph.node if n.op_type == "Constant" and n.output[0] not in used]:
        graph.node.remove(node)
    for init in [t for t in graph.initializer if t.name not in used]:
        graph.initializer.remove(init)


def broadcast_last_axis_constants(model):
    """Expands 1-D constants that Add or Mul apply to 3-D tensors to the
    tensor's full shape."""
    graph = model.graph
    shapes = static_shapes(model)
    values = constant_values(graph)
    initializers = {t.name: t for t in graph.initializer}
    for node in graph.node:
        if node.op_type not in ("Add", "Mul", "Sub", "Div") or len(node.input) != 2:
            continue
        for mine, other in ((0, 1), (1, 0)):
            name, partner = node.input[mine], node.input[other]
            value = values.get(name)
            if value is None or value.ndim != 1 or value.size == 1:
                continue
            shape = shapes.get(partner)
            if shape is None or len(shape) != 3 or shape[-1] != value.size:
                continue
            full = np.ascontiguousarray(np.broadcast_to(value, shape))
            new_name = f"{name}.broadcast.{node.name}"
            graph.initializer.append(numpy_helper.from_array(full, new_name))
            node.input[mine] = new_name
    del initializers


def fix_input_shape(model, shape):
    dims = model.graph.input[0].type.tensor_type.shape.dim
    for dim, size in zip(dims, shape):
        dim.Clear()
        dim.dim_value = size


def convert_detector(path, out):
    model = onnx.load(path)
    clip_bounds_as_attributes(model.graph)
    onnx.save(model, out)


def convert_recognizer(path, out, width):
    model = onnx.load(path)
    clip_bounds_as_attributes(model.graph)
    fix_input_shape(model, [1, 3, 48, width])
    # Each pass folds the nodes whose inputs the previous pass made known.
    for _ in range(8):
        if fold_shape_arithmetic(model) == 0:
            break
    if any(node.op_type == "Shape" for node in model.graph.node):
        sys.exit(f"convert-models: {path}: a Shape node is left after folding")
    broadcast_last_axis_constants(model)
    remove_unused(model.graph)
    onnx.checker.check_model(model)
    onnx.save(model, out)


def main(argv):
    if len(argv) < 6:
        sys.exit(__doc__)
    detector, recognizer, keys, out_dir = argv[1:5]
    widths = [int(w) for w in argv[5:]]
    os.makedirs(out_dir, exist_ok=True)
    convert_detector(detector, os.path.join(out_dir, "detector.onnx"))
    for width in widths:
        if width <= 0 or width % 8:
            sys.exit(f"convert-models: width {width} is not a positive multiple of 8")
        convert_recognizer(recognizer, os.path.join(out_dir, f"recognizer-{width}.onnx"), width)
    shutil.copyfile(keys, os.path.join(out_dir, "keys.txt"))
    write_manifest(out_dir)


def write_manifest(out_dir):
    lines = []
    for name in sorted(os.listdir(out_dir)):
        if name == "manifest.txt":
            continue
        with open(os.path.join(out_dir, name), "rb") as f:
            data = f.read()
        lines.append(f"{name} {len(data)} {zlib.crc32(data):08x}\n")
    with open(os.path.join(out_dir, "manifest.txt"), "w", encoding="ascii") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main(sys.argv)
