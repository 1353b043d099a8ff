#!/usr/bin/python3
"""Converts the PP-OCRv4 detection and recognition ONNX models to ncnn .param/.bin files.

Usage: ocr_convert.py <assets dir> <output dir>
       ocr_convert.py --rec <rec.onnx> <keys.txt> <output dir> <suffix>
The first writes det.param, det.bin, rec.param, rec.bin and dict.json into the output dir; the
second converts one more recognition model (another key set) into rec_<suffix>.param,
rec_<suffix>.bin and dict_<suffix>.json.

The graphs are simplified before they are written: batch norms, scalar affines and biases fold
into the neighbouring convolutions, decomposed HardSwish/Swish/LayerNorm/attention become single
layers, and the Shape subgraphs feeding the reshapes are dropped. Only standard ncnn layers are
emitted, with ncnn's parameter ids and weight layouts; weights are fp32.
"""

import json
import os
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper

F32 = np.float32

# ncnn activation_type values fused into Convolution / Deconvolution / InnerProduct.
ACT_NONE, ACT_RELU, ACT_SIGMOID, ACT_HARDSWISH = 0, 1, 4, 6
# BinaryOp op_type values.
OP_ADD, OP_MUL = 0, 2


class ConvertError(Exception):
    pass


class Node:
    def __init__(self, op, inputs, outputs, attrs=None):
        self.op = op
        self.inputs = list(inputs)
        self.outputs = list(outputs)
        self.attrs = dict(attrs or {})

    def __repr__(self):
        return f"{self.op}{self.inputs}->{self.outputs}"


class Graph:
    """The ONNX graph as a mutable node list plus constant tensors and sample shapes."""

    def __init__(self, model, sample_shapes):
        g = model.graph
        self.consts = {i.name: numpy_helper.to_array(i) for i in g.initializer}
        self.nodes = []
        for n in g.node:
            attrs = {a.name: helper.get_attribute_value(a) for a in n.attribute}
            if n.op_type == "Constant":
                self.consts[n.output[0]] = numpy_helper.to_array(attrs["value"])
                continue
            self.nodes.append(Node(n.op_type, n.input, n.output, attrs))
        for n in self.nodes:
            if n.op == "Slice" and len(n.inputs) > 1:
                slice_inputs_to_attrs(n, self.consts)
        inputs = [i.name for i in g.input if i.name not in self.consts]
        if len(inputs) != 1 or len(g.output) != 1:
            raise ConvertError("expected one input and one output")
        self.input, self.output = inputs[0], g.output[0].name
        self.shapes, self.dynamic = infer_shapes(self.nodes, self.consts, self.input, sample_shapes)

    def consumers(self, name):
        return [n for n in self.nodes if name in n.inputs]

    def producer(self, name):
        for n in self.nodes:
            if name in n.outputs:
                return n
        return None

    def single_consumer(self, name, op=None):
        """The only node reading `name` (and of type `op`), unless `name` is the graph output."""
        if name == self.output:
            return None
        users = self.consumers(name)
        if len(users) != 1 or (op is not None and users[0].op != op):
            return None
        return users[0]

    def const(self, name):
        return self.consts.get(name)

    def remove(self, *nodes):
        ids = {id(n) for n in nodes}
        self.nodes = [n for n in self.nodes if id(n) not in ids]

    def rename_input(self, old, new):
        for n in self.nodes:
            n.inputs = [new if i == old else i for i in n.inputs]
        if self.output == old:
            self.output = new


def infer_shapes(nodes, consts, input_name, sample_shapes):
    """Shapes of every tensor at the first sample input shape, and which dims vary between the
    samples (those follow the input's dynamic height/width)."""
    runs = [propagate_shapes(nodes, consts, input_name, s) for s in sample_shapes]
    dynamic = {}
    for name, s in runs[0].items():
        others = [r.get(name) for r in runs[1:]]
        dynamic[name] = [any(o is None or len(o) != len(s) or o[k] != v for o in others)
                         for k, v in enumerate(s)]
    return runs[0], dynamic


def broadcast(*shapes):
    return list(np.broadcast_shapes(*[tuple(s) for s in shapes]))


def window_out(size, k, s, p0, p1, d=1):
    return (size + p0 + p1 - d * (k - 1) - 1) // s + 1


def propagate_shapes(nodes, consts, input_name, input_shape):
    """Output shapes of every node for one input shape; values of the shape computations (Shape
    and what is derived from it) are evaluated so that reshape targets are known."""
    shapes = {k: list(v.shape) for k, v in consts.items()}
    values = dict(consts)
    shapes[input_name] = list(input_shape)
    for n in nodes:
        ins = [shapes.get(i) for i in n.inputs]
        a = n.attrs
        op = n.op
        if op == "Shape":
            values[n.outputs[0]] = np.array(ins[0], np.int64)
        elif all(i in values for i in n.inputs if i) and op in STATIC_OPS:
            values[n.outputs[0]] = STATIC_OPS[op](n, [values.get(i) for i in n.inputs])
        if n.outputs[0] in values:
            shapes[n.outputs[0]] = list(np.asarray(values[n.outputs[0]]).shape)
            continue
        if op in ("Conv", "ConvTranspose"):
            w = shapes[n.inputs[1]]
            pads = a.get("pads", [0, 0, 0, 0])
            st = a.get("strides", [1, 1])
            dl = a.get("dilations", [1, 1])
            if op == "Conv":
                out = [ins[0][0], w[0]] + [window_out(ins[0][2 + k], w[2 + k], st[k], pads[k],
                                                      pads[k + 2], dl[k]) for k in range(2)]
            else:
                out = [ins[0][0], w[1] * a.get("group", 1)] + [
                    (ins[0][2 + k] - 1) * st[k] - pads[k] - pads[k + 2] + dl[k] * (w[2 + k] - 1) + 1
                    for k in range(2)]
        elif op in ("Add", "Mul", "Sub", "Div", "Pow"):
            out = broadcast(*ins)
        elif op in ("BatchNormalization", "Clip", "Relu", "Sigmoid", "HardSigmoid", "Softmax",
                    "Sqrt", "Cast"):
            out = ins[0]
        elif op == "GlobalAveragePool":
            out = ins[0][:2] + [1, 1]
        elif op in ("AveragePool", "MaxPool"):
            k, st = a["kernel_shape"], a.get("strides", [1, 1])
            pads = a.get("pads", [0, 0, 0, 0])
            out = ins[0][:2] + [window_out(ins[0][2 + j], k[j], st[j], pads[j], pads[j + 2])
                                for j in range(2)]
        elif op == "Resize":
            scales = values[n.inputs[2]]
            out = [int(np.floor(d * s)) for d, s in zip(ins[0], scales)]
        elif op == "Concat":
            axis = a["axis"] % len(ins[0])
            out = list(ins[0])
            out[axis] = sum(s[axis] for s in ins)
        elif op == "ReduceMean":
            out = list(ins[0])
            for ax in a["axes"]:
                out[ax % len(out)] = 1
            if not a.get("keepdims", 1):
                out = [d for k, d in enumerate(out) if d != 1 or k not in
                       [x % len(ins[0]) for x in a["axes"]]]
        elif op == "MatMul":
            out = broadcast(ins[0][:-2], ins[1][:-2]) + [ins[0][-2], ins[1][-1]]
        elif op == "Reshape":
            target = [int(v) for v in values[n.inputs[1]]]
            out = [ins[0][k] if v == 0 else v for k, v in enumerate(target)]
            if -1 in out:
                known = int(np.prod([v for v in out if v != -1]))
                out[out.index(-1)] = int(np.prod(ins[0])) // known
        elif op == "Transpose":
            out = [ins[0][p] for p in a["perm"]]
        elif op == "Slice":
            out = list(np.empty(ins[0], np.int8)[slice_index(a, len(ins[0]))].shape)
        elif op == "Squeeze":
            axes = [x % len(ins[0]) for x in a["axes"]]
            out = [d for k, d in enumerate(ins[0]) if k not in axes]
        else:
            raise ConvertError(f"no shape rule for {op}")
        shapes[n.outputs[0]] = [int(d) for d in out]
    return shapes


def slice_inputs_to_attrs(n, consts):
    """Opset 10 moved Slice's starts/ends/axes/steps from attributes to inputs; constant ones
    become the attributes again so that one form serves both."""
    parts = [consts.get(i) if i else None for i in n.inputs[1:]]
    if any(p is None for p in parts[:2]) or any(
            i and p is None for i, p in zip(n.inputs[3:], parts[2:])):
        raise ConvertError(f"Slice with computed bounds {n}")
    starts, ends = (np.asarray(p).reshape(-1).tolist() for p in parts[:2])
    axes = parts[2] if len(parts) > 2 and parts[2] is not None else range(len(starts))
    steps = parts[3] if len(parts) > 3 and parts[3] is not None else [1] * len(starts)
    if any(int(k) != 1 for k in np.asarray(steps).reshape(-1)):
        raise ConvertError(f"Slice with steps {n}")
    n.attrs = dict(starts=[int(v) for v in starts], ends=[int(v) for v in ends],
                   axes=[int(v) for v in np.asarray(list(axes)).reshape(-1)])
    n.inputs = n.inputs[:1]


def slice_index(a, rank):
    index = [slice(None)] * rank
    for ax, s, e in zip(a["axes"], a["starts"], a["ends"]):
        index[ax % rank] = slice(s, e)
    return tuple(index)


STATIC_OPS = {
    "Cast": lambda n, v: np.asarray(v[0]).astype(
        {6: np.int32, 7: np.int64, 1: np.float32}[n.attrs["to"]]),
    "Slice": lambda n, v: np.asarray(v[0])[slice_index(n.attrs, np.asarray(v[0]).ndim)],
    "Concat": lambda n, v: np.concatenate([np.asarray(x).reshape(-1) if np.asarray(x).ndim == 0
                                           else np.asarray(x) for x in v], axis=n.attrs["axis"]),
    "Squeeze": lambda n, v: np.squeeze(np.asarray(v[0]), axis=tuple(n.attrs["axes"])),
}


# ---------------------------------------------------------------------------------------------
# Graph rewrites. Each works on the ONNX-level node list and replaces matched chains with nodes
# of our own ops (lower-case names) that map one-to-one onto ncnn layers.


def drop_shape_subgraphs(g):
    """Removes Shape ops and everything computed only from them and constants; a Reshape fed by
    such a computation keeps its inferred target shape."""
    static = set(g.consts)
    keep = []
    for n in g.nodes:
        if n.op == "Shape" or (n.inputs and all(i in static or i == "" for i in n.inputs)):
            static.update(n.outputs)
            continue
        keep.append(n)
    g.nodes = keep
    for n in g.nodes:
        if n.op == "Reshape":
            n.attrs["shape"] = g.shapes[n.outputs[0]]
            n.inputs = n.inputs[:1]


def lower_convs(g):
    for n in g.nodes:
        if n.op == "Conv":
            w = g.const(n.inputs[1]).astype(F32)
            b = g.const(n.inputs[2]).astype(F32) if len(n.inputs) > 2 else np.zeros(w.shape[0], F32)
            kh, kw = w.shape[2], w.shape[3]
            pads = n.attrs.get("pads", [0, 0, 0, 0])
            n.op, n.inputs = "conv", n.inputs[:1]
            n.attrs = dict(w=w, b=b, kernel=(kh, kw), stride=tuple(n.attrs.get("strides", [1, 1])),
                           dilation=tuple(n.attrs.get("dilations", [1, 1])),
                           pads=tuple(pads), group=n.attrs.get("group", 1),
                           act=ACT_NONE, act_params=[], pad_value=0.0)
        elif n.op == "ConvTranspose":
            w = g.const(n.inputs[1]).astype(F32)  # [I, O/group, kh, kw]
            if n.attrs.get("group", 1) != 1 or any(n.attrs.get("pads", [0] * 4)):
                raise ConvertError("only ungrouped unpadded ConvTranspose is supported")
            b = g.const(n.inputs[2]).astype(F32) if len(n.inputs) > 2 else np.zeros(w.shape[1], F32)
            n.op, n.inputs = "deconv", n.inputs[:1]
            n.attrs = dict(w=np.ascontiguousarray(w.transpose(1, 0, 2, 3)), b=b,
                           kernel=(w.shape[2], w.shape[3]),
                           stride=tuple(n.attrs.get("strides", [1, 1])),
                           dilation=tuple(n.attrs.get("dilations", [1, 1])),
                           act=ACT_NONE, act_params=[])


def channel_vector(value, channels):
    """A constant broadcast over [N, C, H, W] as a per-channel vector, or None."""
    if value is None:
        return None
    v = np.asarray(value, F32)
    if v.size == 1:
        return np.full(channels, v.reshape(()), F32)
    if v.size == channels and (v.ndim == 1 or (v.ndim == 4 and v.shape[1] == channels)
                               or (v.ndim == 3 and v.shape[0] == channels)):
        return v.reshape(channels)
    return None


def other_input(n, name):
    return n.inputs[1] if n.inputs[0] == name else n.inputs[0]


def fold_into_producers(g):
    """BatchNormalization and constant Mul/Add right after a conv or deconv fold into its
    weights and bias, as long as the conv output feeds nothing else."""
    changed = True
    while changed:
        changed = False
        for p in list(g.nodes):
            if p.op not in ("conv", "deconv") or p.attrs["act"] != ACT_NONE:
                continue
            out = p.outputs[0]
            n = g.single_consumer(out)
            if n is None:
                continue
            w, b = p.attrs["w"], p.attrs["b"]
            channels = w.shape[0]
            if n.op == "BatchNormalization":
                scale, bias, mean, var = (g.const(i).astype(np.float64) for i in n.inputs[1:5])
                k = scale / np.sqrt(var + n.attrs.get("epsilon", 1e-5))
                mul, add = k, bias - mean * k
            elif n.op in ("Mul", "Add"):
                v = channel_vector(g.const(other_input(n, out)), channels)
                if v is None:
                    continue
                mul, add = (v, np.zeros(channels)) if n.op == "Mul" else (np.ones(channels), v)
            else:
                continue
            p.attrs["w"] = (w * mul.reshape(-1, 1, 1, 1)).astype(F32)
            p.attrs["b"] = (b * mul + add).astype(F32)
            p.outputs = n.outputs
            g.remove(n)
            changed = True


def match_hardswish(g, x):
    """x -> Add 3 -> Clip 0..6 -> Mul x -> Div 6: returns the nodes and the result name."""
    users = g.consumers(x)
    add = next((u for u in users if u.op == "Add" and scalar(g, other_input(u, x)) == 3.0), None)
    if add is None:
        return None
    clip = g.single_consumer(add.outputs[0], "Clip")
    if clip is None or clip_range(g, clip) != (0.0, 6.0):
        return None
    mul = g.single_consumer(clip.outputs[0], "Mul")
    if mul is None or x not in mul.inputs:
        return None
    div = g.single_consumer(mul.outputs[0], "Div")
    if div is None or div.inputs[0] != mul.outputs[0] or scalar(g, div.inputs[1]) != 6.0:
        return None
    return [add, clip, mul, div], div.outputs[0]


def scalar(g, name):
    v = g.const(name)
    if v is None or v.size != 1:
        return None
    return float(v.reshape(()))


def clip_range(g, clip):
    if len(clip.inputs) >= 3:
        return scalar(g, clip.inputs[1]), scalar(g, clip.inputs[2])
    return float(clip.attrs.get("min", -np.inf)), float(clip.attrs.get("max", np.inf))


def match_swish(g, x):
    """x -> [Mul 1.0] -> Sigmoid -> Mul x."""
    for u in g.consumers(x):
        chain, sig = [], u
        if u.op == "Mul" and scalar(g, other_input(u, x)) == 1.0:
            chain = [u]
            sig = g.single_consumer(u.outputs[0], "Sigmoid")
            if sig is None:
                continue
        elif u.op != "Sigmoid":
            continue
        mul = g.single_consumer(sig.outputs[0], "Mul")
        if mul is not None and x in mul.inputs and sig.outputs[0] in mul.inputs:
            return chain + [sig, mul], mul.outputs[0]
    return None


def rewrite_activations(g):
    """HardSwish and Swish patterns become single nodes; Relu/Sigmoid/HardSwish right after a
    conv fuse into it as its activation."""
    for x in list(tensor_names(g)):
        m = match_hardswish(g, x)
        if m:
            nodes, y = m
            g.nodes.insert(g.nodes.index(nodes[-1]), Node("hardswish", [x], [y]))
            g.remove(*nodes)
            continue
        m = match_swish(g, x)
        if m:
            nodes, y = m
            g.nodes.insert(g.nodes.index(nodes[-1]), Node("swish", [x], [y]))
            g.remove(*nodes)
    acts = {"Relu": (ACT_RELU, []), "Sigmoid": (ACT_SIGMOID, []),
            "hardswish": (ACT_HARDSWISH, [1.0 / 6.0, 0.5])}
    for p in list(g.nodes):
        if p.op not in ("conv", "deconv", "fc") or p.attrs["act"] != ACT_NONE:
            continue
        n = g.single_consumer(p.outputs[0])
        if n is not None and n.op in acts:
            p.attrs["act"], p.attrs["act_params"] = acts[n.op]
            p.outputs = n.outputs
            g.remove(n)


def tensor_names(g):
    names = [g.input]
    for n in g.nodes:
        names.extend(n.outputs)
    return names


def fold_scalar_affines(g):
    """A scalar y = a * x + b whose readers are all convolutions folds into their weights; a
    padded convolution pads with -b / a so that its border still sees zeros after the affine."""
    for x in list(tensor_names(g)):
        mul = g.single_consumer(x, "Mul")
        a, b, nodes, y = 1.0, 0.0, [], x
        if mul is not None and scalar(g, other_input(mul, x)) is not None:
            a, nodes, y = scalar(g, other_input(mul, x)), [mul], mul.outputs[0]
        add = g.single_consumer(y, "Add")
        if add is not None and scalar(g, other_input(add, y)) is not None:
            b, nodes, y = scalar(g, other_input(add, y)), nodes + [add], add.outputs[0]
        if not nodes:
            continue
        readers = g.consumers(y)
        foldable = (y != g.output and readers and a != 0.0 and all(
            r.op == "conv" and len(g.shapes.get(r.inputs[0], [])) == 4 for r in readers))
        if foldable:
            for r in readers:
                w = r.attrs["w"]
                r.attrs["b"] = (r.attrs["b"] + b * w.astype(np.float64).sum(axis=(1, 2, 3))).astype(F32)
                r.attrs["w"] = (w * a).astype(F32)
                if any(r.attrs["pads"]) and b != 0.0:
                    r.attrs["pad_value"] = -b / a
            g.remove(*nodes)
            g.rename_input(y, x)
        else:
            for n, v, op in ((mul, a, OP_MUL), (add, b, OP_ADD)):
                if n in nodes:
                    n.op, n.attrs = "binop_scalar", dict(op=op, b=v)
                    n.inputs = [i for i in n.inputs if g.const(i) is None]


def rewrite_layernorms(g):
    """ReduceMean -> Sub -> Pow 2 -> ReduceMean -> Add eps -> Sqrt -> Div -> Mul g -> Add b."""
    for mean in [n for n in g.nodes if n.op == "ReduceMean"]:
        if mean not in g.nodes or mean.attrs.get("axes") != [-1]:
            continue
        x = mean.inputs[0]
        sub = next((u for u in g.consumers(mean.outputs[0]) if u.op == "Sub"), None)
        if sub is None or sub.inputs != [x, mean.outputs[0]]:
            continue
        d = sub.outputs[0]
        users = g.consumers(d)
        pow_ = next((u for u in users if u.op == "Pow" and scalar(g, u.inputs[1]) == 2.0), None)
        div = next((u for u in users if u.op == "Div" and u.inputs[0] == d), None)
        if pow_ is None or div is None or len(users) != 2:
            continue
        var = g.single_consumer(pow_.outputs[0], "ReduceMean")
        add = var and g.single_consumer(var.outputs[0], "Add")
        sqrt = add and g.single_consumer(add.outputs[0], "Sqrt")
        if sqrt is None or div.inputs[1] != sqrt.outputs[0]:
            continue
        eps = scalar(g, other_input(add, var.outputs[0]))
        mul = g.single_consumer(div.outputs[0], "Mul")
        beta = mul and g.single_consumer(mul.outputs[0], "Add")
        if beta is None:
            continue
        gamma = g.const(other_input(mul, div.outputs[0])).astype(F32).reshape(-1)
        bias = g.const(other_input(beta, mul.outputs[0])).astype(F32).reshape(-1)
        ln = Node("layernorm", [x], beta.outputs, dict(gamma=gamma, beta=bias, eps=eps))
        g.nodes.insert(g.nodes.index(beta), ln)
        g.remove(mean, sub, pow_, var, add, sqrt, div, mul, beta)


def follow(g, name, *ops):
    """Walks single-consumer links through the given op types; returns the nodes or None."""
    nodes = []
    for op in ops:
        n = g.single_consumer(name, op)
        if n is None:
            return None
        nodes.append(n)
        name = n.outputs[0]
    return nodes


def rewrite_attention(g):
    """qkv MatMul + bias -> 5-D Reshape -> Transpose -> q/k/v slices -> scaled q.k^T -> Softmax
    -> .v -> Transpose -> Reshape -> output projection: one MultiHeadAttention node."""
    for t in [n for n in g.nodes if n.op == "Transpose" and n.attrs.get("perm") == [2, 0, 3, 1, 4]]:
        reshape = g.producer(t.inputs[0])
        add = reshape and g.producer(reshape.inputs[0])
        mm = add and g.producer(add.inputs[0])
        if mm is None or mm.op != "MatMul" or add.op != "Add" or reshape.op != "Reshape":
            continue
        _, _, three, heads, head_dim = reshape.attrs["shape"]
        embed = heads * head_dim
        wqkv = g.const(mm.inputs[1]).astype(F32)
        bqkv = g.const(add.inputs[1]).astype(F32).reshape(-1)
        if three != 3 or wqkv.shape != (embed, 3 * embed):
            continue
        slices = {}
        for s in g.consumers(t.outputs[0]):
            sq = g.single_consumer(s.outputs[0], "Squeeze")
            slices[s.attrs["starts"][0]] = (s, sq)
        kt = g.single_consumer(slices[1][1].outputs[0], "Transpose")
        # The scale is applied to q before q.k^T, or to the product after it.
        qscale = g.single_consumer(slices[0][1].outputs[0], "Mul")
        if qscale is not None:
            qk = g.single_consumer(qscale.outputs[0], "MatMul")
            soft = qk and g.single_consumer(qk.outputs[0], "Softmax")
        else:
            qk = g.single_consumer(slices[0][1].outputs[0], "MatMul")
            qscale = qk and g.single_consumer(qk.outputs[0], "Mul")
            soft = qscale and g.single_consumer(qscale.outputs[0], "Softmax")
        if None in (qscale, kt, qk, soft):
            raise ConvertError("unrecognised attention block")
        av = g.single_consumer(soft.outputs[0], "MatMul")
        tail = follow(g, av.outputs[0], "Transpose", "Reshape", "MatMul", "Add")
        if None in (qscale, kt, qk, soft, av, tail) or av.inputs[1] != slices[2][1].outputs[0]:
            raise ConvertError("unrecognised attention block")
        wo = g.const(tail[2].inputs[1]).astype(F32)
        bo = g.const(tail[3].inputs[1]).astype(F32).reshape(-1)
        # ncnn scales q by 1/sqrt(head_dim) itself; fold any other factor into the q weights.
        k = scalar(g, qscale.inputs[1]) * np.sqrt(head_dim)
        qw = wqkv[:, :embed].T * k
        qb = bqkv[:embed] * k
        mha = Node("mha", mm.inputs[:1], tail[3].outputs, dict(
            embed=embed, heads=heads,
            weights=[(qw, qb), (wqkv[:, embed:2 * embed].T, bqkv[embed:2 * embed]),
                     (wqkv[:, 2 * embed:].T, bqkv[2 * embed:]), (wo.T, bo)]))
        g.nodes.insert(g.nodes.index(tail[3]), mha)
        g.remove(mm, add, reshape, t, qscale, kt, qk, soft, av, *tail,
                 *[n for pair in slices.values() for n in pair])


def rewrite_matmuls(g):
    """MatMul by a constant [I, O] plus a constant bias: InnerProduct on each row."""
    for mm in [n for n in g.nodes if n.op == "MatMul"]:
        w = g.const(mm.inputs[1])
        if w is None or w.ndim != 2:
            raise ConvertError(f"unsupported MatMul {mm}")
        w = w.astype(F32)
        add = g.single_consumer(mm.outputs[0], "Add")
        b = add is not None and g.const(other_input(add, mm.outputs[0]))
        outputs = mm.outputs
        if add is not None and b is not None and b.size == w.shape[1]:
            outputs = add.outputs
            g.remove(add)
        else:
            b = np.zeros(w.shape[1], F32)
        mm.op, mm.inputs, mm.outputs = "fc", mm.inputs[:1], outputs
        mm.attrs = dict(w=np.ascontiguousarray(w.T), b=b.astype(F32).reshape(-1), act=ACT_NONE,
                        act_params=[])


def convert_graph(g):
    drop_shape_subgraphs(g)
    lower_convs(g)
    fold_into_producers(g)
    rewrite_activations(g)
    fold_into_producers(g)
    rewrite_layernorms(g)
    rewrite_attention(g)
    rewrite_matmuls(g)
    fold_scalar_affines(g)
    rewrite_activations(g)


# ---------------------------------------------------------------------------------------------
# Writing ncnn layers.


def fmt_value(v):
    if isinstance(v, (list, tuple)):
        return ",".join([str(len(v))] + [fmt_value(x) for x in v])
    if isinstance(v, (float, np.floating)):
        s = repr(float(F32(v)))
        return s if any(c in s for c in ".eE") else s + ".0"
    return str(int(v))


class Writer:
    """Collects ncnn layers with their blobs, params and weight blobs."""

    def __init__(self, g):
        self.g = g
        self.layers = []  # (type, name, inputs, outputs, params, weights)
        self.blob_names = {g.input: "in0", g.output: "out0"}
        self.ncnn_shape = {}  # onnx tensor -> ncnn shape without batch (dims 1..3)

    def blob(self, name):
        if name not in self.blob_names:
            self.blob_names[name] = str(len(self.blob_names))
        return self.blob_names[name]

    def add(self, type_, inputs, outputs, params=None, weights=()):
        name = f"{type_.lower()}_{len(self.layers)}"
        self.layers.append([type_, name, list(inputs), list(outputs), params or {}, list(weights)])

    def shape(self, name):
        return self.g.shapes[name]

    def dyn(self, name):
        return self.g.dynamic[name]

    def write(self, param_path, bin_path):
        self.merge_reshapes()
        self.insert_splits()
        blobs = set()
        for layer in self.layers:
            blobs.update(layer[2])
            blobs.update(layer[3])
        with open(param_path, "w", encoding="ascii") as f:
            f.write("7767517\n")
            f.write(f"{len(self.layers)} {len(blobs)}\n")
            for type_, name, ins, outs, params, _ in self.layers:
                parts = [f"{type_:<24}", f"{name:<24}", str(len(ins)), str(len(outs))] + ins + outs
                for k, v in params.items():
                    if isinstance(v, (list, tuple)):
                        parts.append(f"{-23300 - k}={fmt_value(v)}")
                    else:
                        parts.append(f"{k}={fmt_value(v)}")
                f.write(" ".join(parts).rstrip() + "\n")
        with open(bin_path, "wb") as f:
            for layer in self.layers:
                for tagged, data in layer[5]:
                    if tagged:
                        f.write(np.uint32(0).tobytes())
                    f.write(np.ascontiguousarray(data, dtype="<f4").tobytes())

    def merge_reshapes(self):
        """A Reshape of a Reshape nobody else reads reshapes the original blob directly."""
        readers = {}
        for layer in self.layers:
            for b in layer[2]:
                readers[b] = readers.get(b, 0) + 1
        producer = {}
        keep = []
        for layer in self.layers:
            first = producer.get(layer[2][0]) if layer[2] else None
            if layer[0] == "Reshape" and first is not None and first[0] == "Reshape" \
                    and readers[layer[2][0]] == 1:
                layer[2] = list(first[2])
                keep.remove(first)
            keep.append(layer)
            for b in layer[3]:
                producer[b] = layer
        self.layers = keep

    def insert_splits(self):
        """Blobs read by several layers go through a Split layer, one output per reader."""
        readers = {}
        for layer in self.layers:
            for i, b in enumerate(layer[2]):
                readers.setdefault(b, []).append((layer, i))
        out = []
        for layer in self.layers:
            out.append(layer)
            for b in layer[3]:
                users = readers.get(b, [])
                if len(users) > 1:
                    names = [f"{b}_s{k}" for k in range(len(users))]
                    out.append(["Split", f"split_{len(out)}", [b], names, {}, []])
                    for (user, i), n in zip(users, names):
                        user[2][i] = n
        self.layers = out


def conv_params(a, num_output):
    kh, kw = a["kernel"]
    pt, pl, pb, pr = a["pads"]
    p = {0: num_output, 1: kw, 11: kh, 2: a["dilation"][1], 12: a["dilation"][0],
         3: a["stride"][1], 13: a["stride"][0], 4: pl, 15: pr, 14: pt, 16: pb,
         5: 1, 6: int(a["w"].size)}
    return p


def add_activation(p, a):
    if a["act"] != ACT_NONE:
        p[9] = a["act"]
        if a["act_params"]:
            p[10] = [float(v) for v in a["act_params"]]


def emit(g):
    wr = Writer(g)
    wr.add("Input", [], [wr.blob(g.input)])
    wr.ncnn_shape[g.input] = g.shapes[g.input][1:]
    for n in g.nodes:
        ins = [wr.blob(i) for i in n.inputs]
        outs = [wr.blob(o) for o in n.outputs]
        a = n.attrs
        in_shape = wr.ncnn_shape.get(n.inputs[0]) if n.inputs else None
        out_shape = g.shapes[n.outputs[0]][1:]
        if n.op == "conv":
            o = a["w"].shape[0]
            if len(in_shape) == 1:
                # A 1x1 convolution of a pooled vector is an InnerProduct.
                if a["kernel"] != (1, 1) or a["group"] != 1:
                    raise ConvertError("only 1x1 convolutions of vectors are supported")
                p = {0: o, 1: 1, 2: int(a["w"].size)}
                add_activation(p, a)
                wr.add("InnerProduct", ins, outs, p, [(True, a["w"]), (False, a["b"])])
                out_shape = [o]
            else:
                p = conv_params(a, o)
                depthwise = a["group"] > 1
                if depthwise:
                    if a["group"] != o or a["w"].shape[1] != 1:
                        raise ConvertError("grouped convolution other than depthwise")
                    p[7] = a["group"]
                if a["pad_value"] != 0.0:
                    p[18] = float(a["pad_value"])
                add_activation(p, a)
                wr.add("ConvolutionDepthWise" if depthwise else "Convolution", ins, outs, p,
                       [(True, a["w"]), (False, a["b"])])
        elif n.op == "deconv":
            o = a["w"].shape[0]
            kh, kw = a["kernel"]
            p = {0: o, 1: kw, 11: kh, 2: a["dilation"][1], 12: a["dilation"][0],
                 3: a["stride"][1], 13: a["stride"][0], 5: 1, 6: int(a["w"].size)}
            add_activation(p, a)
            wr.add("Deconvolution", ins, outs, p, [(True, a["w"]), (False, a["b"])])
        elif n.op == "fc":
            o = a["w"].shape[0]
            p = {0: o, 1: 1, 2: int(a["w"].size)}
            add_activation(p, a)
            wr.add("InnerProduct", ins, outs, p, [(True, a["w"]), (False, a["b"])])
            out_shape = in_shape[:-1] + [o]
        elif n.op == "GlobalAveragePool":
            wr.add("Pooling", ins, outs, {0: 1, 4: 1})
            out_shape = [in_shape[0]]
        elif n.op == "AveragePool":
            kh, kw = n.attrs["kernel_shape"]
            sh, sw = n.attrs.get("strides", [1, 1])
            if any(n.attrs.get("pads", [0] * 4)) or n.attrs.get("ceil_mode", 0):
                raise ConvertError("padded or ceil-mode AveragePool")
            wr.add("Pooling", ins, outs, {0: 1, 1: kw, 11: kh, 2: sw, 12: sh, 5: 1})
        elif n.op == "HardSigmoid":
            wr.add("HardSigmoid", ins, outs, {0: float(n.attrs.get("alpha", 0.2)),
                                              1: float(n.attrs.get("beta", 0.5))})
            out_shape = in_shape
        elif n.op in ("swish", "Sigmoid"):
            wr.add("Swish" if n.op == "swish" else "Sigmoid", ins, outs)
            out_shape = in_shape
        elif n.op == "hardswish":
            wr.add("HardSwish", ins, outs, {0: 1.0 / 6.0, 1: 0.5})
            out_shape = in_shape
        elif n.op == "Relu":
            wr.add("ReLU", ins, outs)
            out_shape = in_shape
        elif n.op in ("Add", "Mul"):
            shapes = [wr.ncnn_shape[i] for i in n.inputs]
            wr.add("BinaryOp", ins, outs, {0: OP_ADD if n.op == "Add" else OP_MUL})
            out_shape = max(shapes, key=len)
        elif n.op == "binop_scalar":
            wr.add("BinaryOp", ins, outs, {0: a["op"], 1: 1, 2: float(a["b"])})
            out_shape = in_shape
        elif n.op == "Resize":
            scales = g.const(n.inputs[2])
            if (n.attrs.get("mode") != b"nearest" or scales is None or len(scales) != 4
                    or n.attrs.get("coordinate_transformation_mode") != b"asymmetric"):
                raise ConvertError("only nearest asymmetric Resize by constant scales")
            wr.add("Interp", ins[:1], outs, {0: 1, 1: float(scales[2]), 2: float(scales[3])})
        elif n.op == "Concat":
            axis = n.attrs["axis"]
            rank = len(g.shapes[n.outputs[0]])
            axis = axis + rank if axis < 0 else axis
            wr.add("Concat", ins, outs, {0: axis - 1})
        elif n.op == "layernorm":
            wr.add("LayerNorm", ins, outs, {0: a["gamma"].size, 1: float(a["eps"]), 2: 1},
                   [(False, a["gamma"]), (False, a["beta"])])
            out_shape = in_shape
        elif n.op == "mha":
            e = a["embed"]
            weights = []
            for w, b in a["weights"]:
                weights += [(True, w), (False, b)]
            wr.add("MultiHeadAttention", ins, outs, {0: e, 1: a["heads"], 2: e * e}, weights)
            out_shape = in_shape
        elif n.op == "Softmax":
            rank = len(g.shapes[n.inputs[0]])
            axis = n.attrs.get("axis", 1)
            axis = axis + rank if axis < 0 else axis
            wr.add("Softmax", ins, outs, {0: axis - 1, 1: 1})
            out_shape = in_shape
        elif n.op in ("Reshape", "Squeeze", "Unsqueeze", "Flatten"):
            emit_reshape(wr, n, ins, outs)
        elif n.op == "Transpose":
            emit_transpose(wr, n, ins, outs, in_shape)
        else:
            raise ConvertError(f"unsupported op {n.op} ({n})")
        for o in n.outputs:
            wr.ncnn_shape[o] = list(out_shape)
    return wr


def reshape_params(shape, dyn):
    """ncnn Reshape params for a target shape without batch; the dynamic dim becomes -1."""
    if len(shape) > 3:
        raise ConvertError(f"cannot reshape to {shape}")
    if sum(dyn) > 1:
        raise ConvertError("reshape with more than one dynamic dim")
    dims = [-1 if d else v for v, d in zip(shape, dyn)]
    keys = {1: [0], 2: [1, 0], 3: [2, 1, 0]}[len(dims)]
    return {k: v for k, v in zip(keys, dims)}


def emit_reshape(wr, n, ins, outs):
    o = n.outputs[0]
    wr.add("Reshape", ins, outs, reshape_params(wr.shape(o)[1:], wr.dyn(o)[1:]))


def emit_transpose(wr, n, ins, outs, in_shape):
    """Transposes that swap the two non-unit axes of a tensor: a 2-D Permute, with reshapes
    around it when the tensor has unit axes."""
    src, dst = n.inputs[0], n.outputs[0]
    s, perm = wr.shape(src), n.attrs["perm"]
    if perm[0] != 0:
        raise ConvertError("transpose moving the batch axis")
    big = [k for k in range(1, len(s)) if s[k] != 1 or wr.dyn(src)[k]]
    order = [k for k in perm[1:] if k in big]
    if len(big) != 2 or order != big[::-1]:
        raise ConvertError(f"unsupported transpose {perm} of {s}")
    flat = [s[k] for k in big]
    fdyn = [wr.dyn(src)[k] for k in big]
    cur = ins[0]
    if len(s) - 1 != 2:
        mid = wr.blob(src + "#2d")
        wr.add("Reshape", [cur], [mid], reshape_params(flat, fdyn))
        cur = mid
    if len(wr.shape(dst)) - 1 != 2:
        mid = wr.blob(dst + "#2d")
        wr.add("Permute", [cur], [mid], {0: 1})
        wr.add("Reshape", [mid], outs, reshape_params(wr.shape(dst)[1:], wr.dyn(dst)[1:]))
    else:
        wr.add("Permute", [cur], outs, {0: 1})


def convert_model(onnx_path, out_prefix, sample_shapes):
    model = onnx.load(onnx_path)
    g = Graph(model, sample_shapes)
    convert_graph(g)
    wr = emit(g)
    wr.write(out_prefix + ".param", out_prefix + ".bin")
    return g, wr


def write_dict(keys_path, json_path, classes):
    with open(keys_path, encoding="utf-8") as f:
        keys = f.read().split("\n")
    if keys and keys[-1] == "":
        keys.pop()
    if len(keys) + 2 != classes:
        raise ConvertError(f"{len(keys)} keys do not match the {classes} recognition classes")
    with open(json_path, "w", encoding="utf-8") as f:
        json.dump(keys, f, ensure_ascii=False)


def convert_rec(rec_onnx, keys, tmp_prefix, tmp_dict):
    _, rec = convert_model(rec_onnx, tmp_prefix, [[1, 3, 48, 320], [1, 3, 48, 160]])
    classes = next(l[4][0] for l in reversed(rec.layers) if l[0] == "InnerProduct")
    write_dict(keys, tmp_dict, classes)


def main(argv):
    if len(argv) == 6 and argv[1] == "--rec":
        rec_onnx, keys, out, suffix = argv[2:]
        jobs = {"rec": (os.path.join(out, f"rec_{suffix}"), rec_onnx)}
        dict_name = f"dict_{suffix}.json"
    elif len(argv) == 3:
        assets, out = argv[1], argv[2]
        jobs = {"det": (os.path.join(out, "det"), os.path.join(assets, "ch_PP-OCRv4_det_infer.onnx")),
                "rec": (os.path.join(out, "rec"), os.path.join(assets, "ch_PP-OCRv4_rec_infer.onnx"))}
        keys, dict_name = os.path.join(assets, "ppocr_keys_v1.txt"), "dict.json"
    else:
        print(__doc__, file=sys.stderr)
        return 2
    os.makedirs(out, exist_ok=True)
    dict_path = os.path.join(out, dict_name)
    try:
        if "det" in jobs:
            convert_model(jobs["det"][1], jobs["det"][0] + ".tmp", [[1, 3, 64, 96], [1, 3, 96, 160]])
        convert_rec(jobs["rec"][1], keys, jobs["rec"][0] + ".tmp", dict_path + ".tmp")
    except ConvertError as e:
        print(f"ocr_convert: {e}", file=sys.stderr)
        return 1
    for prefix, _ in jobs.values():
        for ext in (".param", ".bin"):
            os.replace(prefix + ".tmp" + ext, prefix + ext)
    os.replace(dict_path + ".tmp", dict_path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
