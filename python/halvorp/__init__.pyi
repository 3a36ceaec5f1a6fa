import os
from typing import Iterable, Literal, Mapping, Optional, Union

__version__: str

_Outgroup = Union[str, bytes, int, Iterable[Union[str, bytes, int]], None]
_Dates = Union[Mapping[str, Union[float, int, str]], str, bytes, os.PathLike, None]
_Method = Optional[Literal["midpoint", "minvar", "rtt", "mad"]]
_Format = Optional[Literal["newick", "nexus", "topology"]]

class Error(ValueError):
    tree: Optional[int]
    line: Optional[int]
    column: Optional[int]
    def __init__(self, message: str, tree: Optional[int] = ..., line: Optional[int] = ...,
                 column: Optional[int] = ...) -> None: ...

class Tree:
    number: int
    name: Optional[str]
    figures: Optional[dict[str, Union[float, str, None]]]
    left_out: Optional[str]
    @property
    def newick(self) -> Optional[str]: ...

class Result:
    text: str
    trees: list[Tree]
    notes: str

def root(text: Union[str, bytes], *, outgroup: _Outgroup = ..., method: _Method = ...,
         dates: _Dates = ..., nonclade: Literal["fail", "closest"] = ...,
         labels: Literal["support", "names"] = ..., binary_root: bool = ..., keep_going: bool = ...,
         threads: Optional[int] = ..., allow_negative_rate: bool = ..., input_format: _Format = ...,
         mark_rooted: bool = ...) -> Result: ...
def root_file(path: Union[str, bytes, os.PathLike], *, outgroup: _Outgroup = ..., method: _Method = ...,
              dates: _Dates = ..., nonclade: Literal["fail", "closest"] = ...,
              labels: Literal["support", "names"] = ..., binary_root: bool = ..., keep_going: bool = ...,
              threads: Optional[int] = ..., allow_negative_rate: bool = ..., input_format: _Format = ...,
              mark_rooted: bool = ...) -> Result: ...
def draw(text: Union[str, bytes], *, width: int = ..., ascii: bool = ..., outgroup: _Outgroup = ...,
         method: _Method = ..., dates: _Dates = ..., nonclade: Literal["fail", "closest"] = ...,
         labels: Literal["support", "names"] = ..., binary_root: bool = ..., keep_going: bool = ...,
         threads: Optional[int] = ..., allow_negative_rate: bool = ..., input_format: _Format = ...,
         mark_rooted: bool = ...) -> str: ...
def svg(text: Union[str, bytes], *, outgroup: _Outgroup = ..., method: _Method = ...,
        dates: _Dates = ..., nonclade: Literal["fail", "closest"] = ...,
        labels: Literal["support", "names"] = ..., binary_root: bool = ..., keep_going: bool = ...,
        threads: Optional[int] = ..., allow_negative_rate: bool = ..., input_format: _Format = ...,
        mark_rooted: bool = ...) -> str: ...
