"""The Tavlen scripting API, available as the global `tavlen` in pre-request and post-request
scripts (and through `import tavlen`)."""

from typing import Any, Callable, Dict, Iterable, Iterator, List, Literal, Optional, Tuple, Union, overload

class Pairs:
    """Ordered key and value pairs that read like a dictionary. Header and metadata keys match
    without regard to case. A key may repeat: `get` returns the first value, `get_all` every one."""

    def __init__(
        self,
        pairs: Union["Pairs", Dict[str, str], Iterable[Iterable[str]], None] = None,
        case_sensitive: bool = True,
    ) -> None: ...
    def get(self, key: str, default: Optional[str] = None) -> Optional[str]:
        """The first value of the key, or default."""
    def get_all(self, key: str) -> List[str]:
        """Every value of the key, in order."""
    def add(self, key: str, value: str) -> None:
        """Appends another value of the key."""
    def set(self, key: str, value: str) -> None:
        """Replaces every value of the key with this one."""
    def remove(self, key: str) -> None:
        """Removes every value of the key; a missing key is fine."""
    def keys(self) -> List[str]:
        """Each key once, in order."""
    def values(self) -> List[str]:
        """The first value of each key."""
    def items(self) -> List[Tuple[str, str]]:
        """Each key with its first value."""
    def pairs(self) -> List[Tuple[str, str]]:
        """Every pair, duplicates included, in order."""
    def to_dict(self) -> Dict[str, str]:
        """A dictionary of each key's first value."""
    def __getitem__(self, key: str) -> str: ...
    def __setitem__(self, key: str, value: str) -> None: ...
    def __delitem__(self, key: str) -> None: ...
    def __contains__(self, key: object) -> bool: ...
    def __iter__(self) -> Iterator[str]: ...
    def __len__(self) -> int: ...

class GraphQLRequest:
    query: str
    """The GraphQL document."""
    variables: Union[Dict[str, Any], str]
    """The variables: a dictionary when they are valid JSON, else the raw text."""

class Resolved:
    """The request with its variables filled in, as Tavlen sends it. Read-only."""

    url: str
    """The URL with variables replaced."""
    headers: Pairs
    """The headers with variables replaced."""
    body: str
    """The body with variables replaced."""
    query: Pairs
    """The query parameters with variables replaced."""
    graphql: Optional[GraphQLRequest]
    """The GraphQL part, for GraphQL requests."""
    def json(self) -> Any:
        """The body parsed as JSON."""

class Request:
    """The request. A pre-request script may change it for this send only, never the saved
    request. Fields keep their variables ({{name}}); `resolved` holds them filled in. For gRPC
    `url` is the server address, `method` the full method name and `headers` or `metadata` the
    metadata."""

    protocol: Literal["http", "grpc", "graphql"]
    """The protocol of the request."""
    url: str
    """The URL, or the server address for gRPC."""
    method: str
    """The HTTP method, or the full method name for gRPC."""
    headers: Pairs
    """The headers (the metadata for gRPC)."""
    metadata: Pairs
    """The same list as headers."""
    body: str
    """The body as text."""
    query: Pairs
    """The query parameters."""
    path_params: Dict[str, str]
    """The {name} parts of the URL."""
    graphql: Optional[GraphQLRequest]
    """The GraphQL part, for GraphQL requests."""
    resolved: Optional[Resolved]
    """The request as Tavlen will send it, variables filled in."""
    def json(self) -> Any:
        """The body parsed as JSON."""
    def set_json(self, value: Any) -> None:
        """Replaces the body with the value written as JSON."""

class Cookie:
    name: str
    """The cookie's name."""
    value: str
    """The cookie's value."""
    domain: str
    """The domain it belongs to."""
    path: str
    """The path it belongs to."""
    expires: str
    """The expiry time (RFC 3339, UTC), empty when it has none."""
    secure: bool
    """Sent over HTTPS only."""
    http_only: bool
    """Hidden from page scripts."""

class Response:
    """The response of a post-request script. For gRPC `status_code` is the gRPC code, 0
    meaning OK."""

    protocol: Literal["http", "grpc", "graphql"]
    """The protocol of the request."""
    status_code: int
    """The HTTP status, or the gRPC code."""
    status: str
    """The status text."""
    headers: Pairs
    """The response headers."""
    text: str
    """The body as text."""
    body: str
    """The body as text."""
    elapsed_ms: float
    """How long the exchange took, in milliseconds."""
    size: int
    """The size of the body in bytes."""
    error: Optional[str]
    """Why the request failed, when it did."""
    cookies: List[Cookie]
    """The cookies the response set."""
    metadata: Pairs
    """The gRPC response metadata."""
    trailers: Pairs
    """The gRPC trailers."""
    @property
    def ok(self) -> bool:
        """A 2xx status, or gRPC code 0."""
    @property
    def data(self) -> Any:
        """The "data" field of a GraphQL answer."""
    @property
    def errors(self) -> Any:
        """The "errors" field of a GraphQL answer."""
    def json(self) -> Any:
        """The body parsed as JSON."""
    def cookie(self, name: str, default: Optional[str] = None) -> Optional[str]:
        """The value of the named cookie, or default."""

class Env:
    """The active environment. Values set that are not text are stored as JSON."""

    @property
    def name(self) -> str:
        """The environment's name."""
    def get(self, key: str, default: Optional[str] = None) -> Optional[str]:
        """The value of the key, or default."""
    def set(self, key: str, value: Any) -> None:
        """Sets the key; saved to the environment after the script."""
    def unset(self, key: str) -> None:
        """Removes the key."""
    def all(self) -> Dict[str, str]:
        """Every value, as a dictionary."""
    def __getitem__(self, key: str) -> str: ...
    def __setitem__(self, key: str, value: Any) -> None: ...
    def __delitem__(self, key: str) -> None: ...
    def __contains__(self, key: object) -> bool: ...

phase: Literal["pre", "post"]
"""Whether the script runs before or after the send."""
protocol: Literal["http", "grpc", "graphql"]
"""The protocol of the request."""
request: Request
"""The request."""
response: Optional[Response]
"""The response; None before the send."""
env: Env
"""The active environment."""
on_response: Optional[Callable[[Response], None]]
"""A function that runs with the response once a post-request script finishes."""

def get_env(key: str, default: Optional[str] = None) -> Optional[str]:
    """Reads a variable of the active environment."""

def set_env(key: str, value: Any) -> None:
    """Sets a variable of the active environment."""

def unset_env(key: str) -> None:
    """Removes a variable of the active environment."""

def log(*args: Any, sep: str = " ") -> None:
    """Prints the arguments, joined by sep, to the request timeline, like print."""

def skip(reason: str = "") -> None:
    """Stops the script and does not send the request (pre-request scripts only)."""

@overload
def test(name: str) -> Callable[[Callable[[], None]], Callable[[], None]]: ...
@overload
def test(name: str, fn: Callable[[], None]) -> bool: ...
def test(name: str, fn: Optional[Callable[[], None]] = None) -> Any:
    """Runs a named test function and records whether it passed; with a name alone it is a
    decorator."""
