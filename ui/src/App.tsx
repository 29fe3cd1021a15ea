export default function App() {
  return <main className="app">Tessary</main>;
}
